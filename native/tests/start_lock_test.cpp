/*
 * Exercises a lock file that lets one start of the program run at a time, using real files,
 * descriptors and a child process in temporary folders. The tests cover waiting for the lock,
 * losing it when a process exits, and passing a held descriptor on through an environment
 * variable. They also cover refusing a bad descriptor or lock file, and choosing the runtime
 * folder from the environment. The lock must be held through one open and tried through another,
 * because a flock belongs to the open file and not to the process.
 */
#include "desktop/start_lock.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace brindlewick;
using brindlewick::testing::ScopedVariable;
using brindlewick::testing::TempDir;

namespace {

// Carries the descriptor number as decimal text. It has to match the name that
// StartLock::inherited reads, or the hand-over test finds no lock.
constexpr char kHandOverVariable[] = "BRINDLEWICK_START_LOCK_FD";

StartLock open_lock(const std::filesystem::path& folder)
{
    auto lock = StartLock::open(folder);
    // Throws because ASSERT macros only work in functions returning void; GoogleTest reports the
    // exception as a failure of the calling test.
    if (!lock)
        throw std::runtime_error(lock.error().message);
    return std::move(*lock);
}

}

TEST(StartLock, a_second_start_waits_until_the_first_lets_go)
{
    TempDir temp;
    auto folder = start_lock_folder(temp.path());
    StartLock first = open_lock(folder);
    // A separate open of the same file, so it competes with `first` even inside one process.
    StartLock second = open_lock(folder);
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);

    ASSERT_TRUE(first.try_take());
    EXPECT_FALSE(second.try_take());
    EXPECT_FALSE(second.take_within(std::chrono::milliseconds(30)));
    first.release();
    EXPECT_TRUE(second.take_within(std::chrono::milliseconds(30)));
}

TEST(StartLock, a_start_that_exits_lets_go_of_the_lock)
{
    TempDir temp;
    auto folder = start_lock_folder(temp.path());
    // `ready` tells the test that the child has tried the lock, and closing `finish` tells the
    // child to exit. Each side closes the ends it does not use, since a read sees end of file only
    // once every write end is closed.
    int ready[2];
    int finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Holds the lock until the test closes its end of `finish`, then
        // exits without letting go of it by hand.
        ::close(ready[0]);
        ::close(finish[1]);
        // Opened after the fork, so the parent shares no descriptor for it and the child's exit
        // alone drops the lock.
        auto lock = StartLock::open(folder);
        char byte = lock && lock->try_take() ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(finish[0], &byte, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(finish[0]);
    char byte = 0;
    // Blocks until the child reports. If the child dies first, read returns 0 and the test fails
    // here instead of hanging.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');

    StartLock waiting = open_lock(folder);
    EXPECT_FALSE(waiting.try_take());
    ::close(finish[1]);
    // The child is reaped only afterwards, so the lock must come free through its exit, not
    // through waitpid. The long limit leaves room for a slow machine.
    EXPECT_TRUE(waiting.take_within(std::chrono::seconds(10)));
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
}

TEST(StartLock, the_started_program_finds_the_lock_handed_over_and_lets_go_of_it)
{
    TempDir temp;
    auto folder = start_lock_folder(temp.path());
    StartLock other = open_lock(folder);
    // As the front leaves it across exec: its own open of the file, taken.
    int handed = ::open((folder / "start.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(handed, 0);
    ASSERT_EQ(::flock(handed, LOCK_EX | LOCK_NB), 0);
    ::setenv(kHandOverVariable, std::to_string(handed).c_str(), 1);

    auto inherited = StartLock::inherited(folder);
    // The variable is gone after the call, so programs started later do not inherit a stale
    // descriptor number.
    EXPECT_EQ(std::getenv(kHandOverVariable), nullptr);
    ASSERT_TRUE(inherited.has_value());
    EXPECT_FALSE(other.try_take());
    // `inherited` now owns the descriptor, which is why the test never closes `handed` itself.
    inherited->release();
    EXPECT_TRUE(other.try_take());
    EXPECT_EQ(::fcntl(handed, F_GETFD), -1) << "the handed-over descriptor is closed";
}

TEST(StartLock, a_hand_over_that_names_no_lock_of_ours_is_left_alone)
{
    TempDir temp;
    auto folder = start_lock_folder(temp.path());
    StartLock lock = open_lock(folder);
    brindlewick::testing::write_file(temp / "other", "x");
    int other = ::open((temp / "other").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);

    struct Case {
        std::string value;
    };
    // The values fail at different stages: "12x" starts with a number but has trailing text, "2"
    // is standard error and not the lock, and the last is an open regular file that is not
    // start.lock.
    const Case kCases[] = {
        { "" },
        { "seven" },
        { "12x" },
        { "-1" },
        { "2" },
        { "99999" },
        { std::to_string(other) },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.value);
        ::setenv(kHandOverVariable, c.value.c_str(), 1);
        EXPECT_FALSE(StartLock::inherited(folder).has_value());
        EXPECT_EQ(std::getenv(kHandOverVariable), nullptr);
    }
    EXPECT_NE(::fcntl(other, F_GETFD), -1) << "a descriptor that is not the lock stays open";
    ::close(other);
    // The loop left the variable unset, so this covers an ordinary start.
    EXPECT_FALSE(StartLock::inherited(folder).has_value()) << "nothing handed over";
}

TEST(StartLock, refuses_a_lock_file_that_is_not_a_regular_file)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture. A failed ASSERT inside
        // one leaves only the lambda, not the test.
        void (*make)(const std::filesystem::path& lock);
    };
    const Case kCases[] = {
        { "a link", [](const std::filesystem::path& lock) { std::filesystem::create_symlink(lock.parent_path() / "elsewhere", lock); } },
        { "a FIFO", [](const std::filesystem::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); } },
        { "a folder", [](const std::filesystem::path& lock) { std::filesystem::create_directory(lock); } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        TempDir temp;
        auto folder = start_lock_folder(temp.path());
        std::filesystem::create_directory(folder);
        c.make(folder / "start.lock");
        auto lock = StartLock::open(folder);
        ASSERT_FALSE(lock);
        EXPECT_NE(lock.error().message.find("start.lock"), std::string::npos) << lock.error().message;
        // The link case points at a missing file; opening through it with creation allowed would
        // have made "elsewhere".
        EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere"));
    }
}

TEST(StartLock, the_runtime_folder_falls_back_to_the_cache_folder_as_glib_does)
{
    struct Case {
        const char* label;
        const char* runtime;
        const char* cache;
        const char* home;
        std::optional<std::filesystem::path> expected;
    };
    // The runtime and cache folders come back unchanged, while the home folder gets ".cache"
    // added: "/h" gives "/h/.cache". With none of the three there is no folder at all.
    const Case kCases[] = {
        { "runtime folder", "/run/user/1000", "/c", "/h", "/run/user/1000" },
        { "empty runtime: the cache folder", "", "/c", "/h", "/c" },
        { "no runtime, no cache: ~/.cache", nullptr, nullptr, "/h", "/h/.cache" },
        { "empty cache: ~/.cache", nullptr, "", "/h", "/h/.cache" },
        { "none", nullptr, nullptr, nullptr, std::nullopt },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtime);
        ScopedVariable cache("XDG_CACHE_HOME", c.cache);
        ScopedVariable home("HOME", c.home);
        EXPECT_EQ(user_runtime_folder(), c.expected);
    }
}
