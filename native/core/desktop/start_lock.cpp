#include "desktop/start_lock.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace brindlewick {

namespace {

constexpr char kLockFile[] = "start.lock";

// Names the descriptor that the front keeps open across its exec into the
// program proper.
constexpr char kHandOverVariable[] = "BRINDLEWICK_START_LOCK_FD";

// How often a waiting start looks whether the lock is free again. The
// holder usually lets go within a few tenths of a second.
constexpr auto kWaitStep = std::chrono::milliseconds(10);

Error lock_error(const std::filesystem::path& path, int error)
{
    return Error { "cannot open the start lock " + path.string() + ": " + std::strerror(error) };
}

bool is_lock_file(const struct stat& status)
{
    return S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
}

}

std::filesystem::path start_lock_folder(const std::filesystem::path& runtime_folder)
{
    return runtime_folder / "brindlewick";
}

std::optional<std::filesystem::path> user_runtime_folder()
{
    auto set = [](const char* name) -> const char* {
        const char* value = std::getenv(name);
        return value && *value ? value : nullptr;
    };
    if (const char* runtime = set("XDG_RUNTIME_DIR"))
        return std::filesystem::path(runtime);
    if (const char* cache = set("XDG_CACHE_HOME"))
        return std::filesystem::path(cache);
    if (const char* home = set("HOME"))
        return std::filesystem::path(home) / ".cache";
    return std::nullopt;
}

Result<StartLock> StartLock::open(const std::filesystem::path& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return lock_error(folder, errno);
    auto path = folder / kLockFile;
    // Without following a link, and without waiting on a FIFO put there.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0)
        return lock_error(path, errno);
    StartLock lock(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return lock_error(path, errno);
    if (!is_lock_file(status))
        return Error { "cannot use the start lock " + path.string() + ": it is not a regular file of this user" };
    return lock;
}

std::optional<StartLock> StartLock::inherited(const std::optional<std::filesystem::path>& folder)
{
    const char* value = std::getenv(kHandOverVariable);
    if (!value)
        return std::nullopt;
    std::string_view text(value);
    int fd = -1;
    auto [end, parsed] = std::from_chars(text.data(), text.data() + text.size(), fd);
    bool number = parsed == std::errc() && end == text.data() + text.size();
    ::unsetenv(kHandOverVariable);
    // Only a descriptor that is open on our lock file is ours to close: the
    // variable may have come from anywhere.
    if (!number || fd <= STDERR_FILENO || !folder)
        return std::nullopt;
    struct stat open_status {};
    struct stat path_status {};
    auto path = *folder / kLockFile;
    if (::fstat(fd, &open_status) != 0 || ::lstat(path.c_str(), &path_status) != 0 || !is_lock_file(open_status)
        || open_status.st_dev != path_status.st_dev || open_status.st_ino != path_status.st_ino)
        return std::nullopt;
    // The programs this one starts must not hold it.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return StartLock(fd);
}

StartLock::StartLock(StartLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

StartLock& StartLock::operator=(StartLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

StartLock::~StartLock()
{
    release();
}

bool StartLock::try_take()
{
    if (m_fd < 0)
        return false;
    int result;
    do
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool StartLock::take_within(std::chrono::milliseconds patience)
{
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (!try_take()) {
        if (m_fd < 0 || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kWaitStep);
    }
    return true;
}

void StartLock::keep_across_exec()
{
    if (m_fd < 0)
        return;
    ::fcntl(m_fd, F_SETFD, 0);
    ::setenv(kHandOverVariable, std::to_string(m_fd).c_str(), 1);
}

void StartLock::release()
{
    // Closing the last descriptor of the open file lets go of the flock.
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

}
