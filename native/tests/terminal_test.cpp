#include "launch/terminal.h"
#include "test_support.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace brindlewick;
using namespace brindlewick::testing;

namespace {

// Programs "installed" in a temporary bin folder; x-terminal-emulator is a
// link to `alternative` when given, as Debian's alternatives make it.
class FakeBin {
public:
    FakeBin(std::set<std::string> programs, std::string alternative = {})
        : m_programs(std::move(programs))
    {
        if (!alternative.empty()) {
            write_file(m_dir / alternative, "");
            std::filesystem::create_symlink(m_dir / alternative, m_dir / "x-terminal-emulator");
            m_programs.insert("x-terminal-emulator");
        }
    }
    ProgramLookup lookup() const
    {
        return [this](const std::string& name) -> std::optional<std::string> {
            if (!m_programs.contains(name))
                return std::nullopt;
            return (m_dir / name).string();
        };
    }

private:
    TempDir m_dir;
    std::set<std::string> m_programs;
};

std::string wait_for_file(const std::filesystem::path& path)
{
    for (int i = 0; i < 200 && !std::filesystem::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The writer may still be finishing its last line.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return read_file(path);
}

}

TEST(TerminalCommand, resolves_the_users_terminal_with_its_folder_flag)
{
    using Argv = std::vector<std::string>;
    struct Case {
        const char* label;
        std::set<std::string> installed;
        std::string alternative;
        Argv expected;
    };
    const std::string kFolder = "/home/ann/my projects/site";
    const Case kCases[] = {
        { "xdg-terminal-exec first", { "xdg-terminal-exec", "xterm" }, "konsole", { "xdg-terminal-exec", "--dir=" + kFolder } },
        { "alternative link to a wrapper", {}, "gnome-terminal.wrapper", { "x-terminal-emulator", "--working-directory=" + kFolder } },
        { "alternative link to konsole", {}, "konsole", { "x-terminal-emulator", "--workdir", kFolder } },
        { "alternative link to rxvt-unicode", {}, "rxvt-unicode", { "x-terminal-emulator", "-cd", kFolder } },
        { "alternative link to an unknown terminal", {}, "st", { "x-terminal-emulator" } },
        { "gnome-terminal", { "gnome-terminal", "xterm" }, "", { "gnome-terminal", "--working-directory=" + kFolder } },
        { "konsole", { "konsole" }, "", { "konsole", "--workdir", kFolder } },
        { "xfce4-terminal", { "xfce4-terminal" }, "", { "xfce4-terminal", "--working-directory=" + kFolder } },
        { "mate-terminal", { "mate-terminal" }, "", { "mate-terminal", "--working-directory=" + kFolder } },
        { "tilix", { "tilix" }, "", { "tilix", "--working-directory=" + kFolder } },
        { "terminator", { "terminator" }, "", { "terminator", "--working-directory=" + kFolder } },
        { "lxterminal", { "lxterminal" }, "", { "lxterminal", "--working-directory=" + kFolder } },
        { "alacritty", { "alacritty" }, "", { "alacritty", "--working-directory", kFolder } },
        { "kitty", { "kitty" }, "", { "kitty", "--directory", kFolder } },
        { "foot", { "foot" }, "", { "foot", "--working-directory=" + kFolder } },
        { "wezterm", { "wezterm" }, "", { "wezterm", "start", "--cwd", kFolder } },
        { "urxvt", { "urxvt" }, "", { "urxvt", "-cd", kFolder } },
        { "xterm relies on the working directory", { "xterm" }, "", { "xterm" } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        FakeBin bin(c.installed, c.alternative);
        auto command = terminal_command(kFolder, bin.lookup());
        ASSERT_TRUE(command.has_value());
        EXPECT_EQ(command->argv, c.expected);
        EXPECT_EQ(command->working_directory, kFolder);
    }
}

TEST(TerminalCommand, a_folder_never_becomes_an_option)
{
    FakeBin bin({ "alacritty" });
    TempDir cwd;
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(cwd.path());
    auto command = terminal_command("-e", bin.lookup());
    std::filesystem::current_path(previous);
    ASSERT_TRUE(command.has_value());
    auto expected = (std::filesystem::canonical(cwd.path()) / "-e").string();
    EXPECT_EQ(command->argv, (std::vector<std::string> { "alacritty", "--working-directory", expected }));
    EXPECT_EQ(terminal_command("/a/b/", bin.lookup())->working_directory, "/a/b");
}

TEST(TerminalCommand, nothing_installed_is_nothing_to_run)
{
    FakeBin bin({});
    EXPECT_FALSE(terminal_command("/tmp", bin.lookup()).has_value());
}

TEST(SystemTerminalLauncher, starts_the_terminal_in_the_folder_without_a_shell)
{
    TempDir bin;
    TempDir work;
    auto folder = work / "it's a \"folder\" $(touch pwned); x";
    std::filesystem::create_directory(folder);
    auto record = work.path() / "record";
    write_file(bin / "xterm", "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + record.string() + "'\n");
    std::filesystem::permissions(bin / "xterm", std::filesystem::perms::owner_all);

    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", bin.path().c_str(), 1);
    SystemTerminalLauncher().open_terminal_at(folder.string());
    ::setenv("PATH", old_path.c_str(), 1);

    EXPECT_EQ(wait_for_file(record), folder.string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(work / "pwned"));
}

TEST(SpawnDetached, reports_what_cannot_start)
{
    EXPECT_FALSE(spawn_detached({ { "brindlewick-no-such-program" }, "/" }));
    EXPECT_FALSE(spawn_detached({ { "true" }, "/no/such/folder" }));
    EXPECT_FALSE(spawn_detached({ { std::string("tr\0ue", 5) }, "/" }));
    EXPECT_FALSE(spawn_detached({ {}, "/" }));
    EXPECT_TRUE(spawn_detached({ { "true" }, "/" }));
}

namespace {

// Records each folder it is asked to open.
class RecordingLauncher final : public TerminalLauncher {
public:
    void open_terminal_at(const std::string& path) override { opened.push_back(path); }
    std::vector<std::string> opened;
};

}

TEST(DebouncedTerminalLauncher, a_folder_asked_for_twice_within_the_interval_opens_once)
{
    struct Request {
        int at_ms;
        std::string folder;
    };
    struct Case {
        const char* label;
        std::vector<Request> requests;
        std::vector<std::string> opened;
    };
    const Case kCases[] = {
        { "a double click", { { 0, "/p/a" }, { 120, "/p/a" } }, { "/p/a" } },
        { "a second click just inside the interval", { { 0, "/p/a" }, { 499, "/p/a" } }, { "/p/a" } },
        { "a second click once the interval has passed", { { 0, "/p/a" }, { 500, "/p/a" } }, { "/p/a", "/p/a" } },
        { "two rows in quick succession", { { 0, "/p/a" }, { 50, "/p/b" } }, { "/p/a", "/p/b" } },
        { "back to the first row", { { 0, "/p/a" }, { 50, "/p/b" }, { 100, "/p/a" } }, { "/p/a", "/p/b", "/p/a" } },
        { "the interval counts from the terminal opened", { { 0, "/p/a" }, { 400, "/p/a" }, { 800, "/p/a" }, { 1000, "/p/a" } },
            { "/p/a", "/p/a" } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        RecordingLauncher inner;
        auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
        DebouncedTerminalLauncher launcher(inner, [&now] { return now; });
        auto start = now;
        for (const auto& request : c.requests) {
            now = start + std::chrono::milliseconds(request.at_ms);
            launcher.open_terminal_at(request.folder);
        }
        EXPECT_EQ(inner.opened, c.opened);
    }
}

namespace {

// Starts a shell that writes what it was given, the moment it starts: its
// environment, session, signal state and open descriptors.
std::string report_of_child(const LaunchCommand& base, const std::filesystem::path& record, const OwnEnvironment& own)
{
    LaunchCommand command = base;
    command.argv = { "sh", "-c",
        "fds=$(ls -l /proc/$$/fd); stat=$(cat /proc/$$/stat); status=$(grep -E '^Sig(Blk|Ign)' /proc/$$/status); "
        "{ printf 'pid %s\\nsid %s\\n' \"$$\" \"$(echo \"$stat\" | cut -d' ' -f6)\"; echo \"$status\"; echo \"$fds\"; env; }"
        " > \"$1.part\" && mv \"$1.part\" \"$1\"",
        "sh", record.string() };
    EXPECT_TRUE(spawn_detached(command, own));
    return wait_for_file(record);
}

std::string line_starting(const std::string& text, std::string_view prefix)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(prefix))
            return line;
    }
    return {};
}

}

TEST(SpawnDetached, the_child_is_the_users_not_ours)
{
    TempDir work;
    // A descriptor without close-on-exec, a blocked signal and an ignored
    // one, all of which a child would inherit through exec.
    auto leaked = work / "leaked-descriptor";
    int descriptor = ::open(leaked.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(descriptor, 0);
    sigset_t blocked, previous_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask);
    auto previous_handler = std::signal(SIGUSR2, SIG_IGN);

    ::setenv("BRINDLEWICK_TEST_USERS", "the user's", 1);
    OwnEnvironment own;
    EXPECT_TRUE(own.set_default("BRINDLEWICK_TEST_OWN", "ours"));
    EXPECT_FALSE(own.set_default("BRINDLEWICK_TEST_USERS", "ours"));
    EXPECT_STREQ(std::getenv("BRINDLEWICK_TEST_OWN"), "ours");

    auto record = work / "report";
    std::string report = report_of_child({ {}, work.path().string() }, record, own);

    ::close(descriptor);
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    std::signal(SIGUSR2, previous_handler);
    ::unsetenv("BRINDLEWICK_TEST_OWN");
    ::unsetenv("BRINDLEWICK_TEST_USERS");

    std::string pid = line_starting(report, "pid ").substr(4);
    ASSERT_FALSE(pid.empty()) << report;
    EXPECT_EQ(line_starting(report, "sid "), "sid " + pid) << "a session of its own";
    EXPECT_NE(std::to_string(::getsid(0)), pid);
    for (const char* stream : { " 0 -> /dev/null", " 1 -> /dev/null", " 2 -> /dev/null" })
        EXPECT_NE(report.find(stream), std::string::npos) << stream << "\n" << report;
    EXPECT_EQ(report.find(leaked.string()), std::string::npos) << report;
    // The standard signals, 1 to 31; the C library's own real-time signals
    // above them are its business.
    auto standard_signals = [&report](std::string_view field) {
        std::string line = line_starting(report, field);
        return line.empty() ? ~0ull : std::stoull(line.substr(field.size() + 1), nullptr, 16) & 0x7fffffffull;
    };
    EXPECT_EQ(standard_signals("SigBlk:"), 0u) << report;
    EXPECT_EQ(standard_signals("SigIgn:"), 0u) << report;
    EXPECT_EQ(line_starting(report, "BRINDLEWICK_TEST_OWN="), "");
    EXPECT_EQ(line_starting(report, "BRINDLEWICK_TEST_USERS="), "BRINDLEWICK_TEST_USERS=the user's");
    EXPECT_NE(line_starting(report, "PATH="), "");
}
