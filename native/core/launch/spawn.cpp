#include "launch/spawn.h"

#include "base/text.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace brindlewick {

namespace {

// The file actions and attributes of one program start, released with it.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool ready = false;

    SpawnSetup()
    {
        if (posix_spawn_file_actions_init(&actions) != 0)
            return;
        if (posix_spawnattr_init(&attributes) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return;
        }
        ready = true;
    }
    ~SpawnSetup()
    {
        if (!ready)
            return;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Whether every step so far succeeded.
    bool prepared = true;
    void step(int error) { prepared = prepared && error == 0; }

    // A session of its own puts the child out of reach of the signals a
    // shell sends to its jobs (Ctrl+C, a hang-up) and of the end of ours.
    // Blocked or ignored signals would otherwise be inherited through exec.
    void own_session(short more_flags = 0)
    {
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        step(posix_spawnattr_setsigmask(&attributes, &none));
        step(posix_spawnattr_setsigdefault(&attributes, &all));
        step(posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | more_flags));
    }
};

// Nothing reads the exit status; a waiting thread only keeps the finished
// child from lingering as a zombie.
void reap_in_background(pid_t pid)
{
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
    }).detach();
}

// A descriptor that is closed with its owner.
class OwnedFd {
public:
    explicit OwnedFd(int fd = -1)
        : m_fd(fd)
    {
    }
    OwnedFd(OwnedFd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    OwnedFd& operator=(OwnedFd&& other) noexcept
    {
        reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    ~OwnedFd() { reset(); }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// A descriptor that becomes readable when the child ends, where the system
// offers one (Linux 5.3 and later): the watching thread then sleeps in one
// poll until either the child or its standard error has something to say.
OwnedFd open_process_fd(pid_t pid)
{
#if defined(SYS_pidfd_open)
    return OwnedFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return OwnedFd();
#endif
}

// What a watched child has written to standard error, and whether the pipe
// is still open at our end.
struct ErrorPipe {
    OwnedFd fd;
    std::string kept;

    // Reads what is there now. Returns false once nothing more is to come
    // (end of file) or nothing was there to read.
    bool read_available()
    {
        char buffer[4096];
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            return true;
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            fd.reset();
            return false;
        }
        if (count < 0)
            return false;
        if (kept.size() < kStartErrorBytes)
            kept.append(buffer, std::min(static_cast<std::size_t>(count), kStartErrorBytes - kept.size()));
        return true;
    }
};

std::optional<StartOutcome> outcome_of(int status)
{
    if (WIFEXITED(status))
        return StartOutcome { StartOutcome::Kind::Exited, WEXITSTATUS(status) };
    if (WIFSIGNALED(status))
        return StartOutcome { StartOutcome::Kind::Signalled, WTERMSIG(status) };
    return std::nullopt;
}

bool reap_if_ended(pid_t pid, std::optional<StartOutcome>& ended)
{
    int status = 0;
    pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped != pid)
        return false;
    ended = outcome_of(status);
    if (!ended)
        ended = StartOutcome { StartOutcome::Kind::Exited, 0 };
    return true;
}

std::string first_line(std::string_view bytes)
{
    while (!bytes.empty()) {
        auto end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (!line.empty())
            return to_valid_utf8(line);
        if (end == std::string_view::npos)
            break;
        bytes.remove_prefix(end + 1);
    }
    return {};
}

// Starts `cat` reading `fd` into /dev/null, in a session of its own, with
// nothing else of ours; a thread reaps it. Returns false when it could not.
bool hand_to_drain(int fd)
{
    SpawnSetup setup;
    if (!setup.ready)
        return false;
    setup.step(posix_spawn_file_actions_adddup2(&setup.actions, fd, STDIN_FILENO));
    setup.step(posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0));
    setup.step(posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0));
#if !defined(__APPLE__)
    setup.step(posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1));
#endif
    setup.own_session();
    if (!setup.prepared)
        return false;
    char program[] = "cat";
    char* argv[] = { program, nullptr };
    char* envp[] = { nullptr };
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cat", &setup.actions, &setup.attributes, argv, envp) != 0) {
        // posix_spawnp looks in PATH of the caller's environment, which may
        // not name the system's folders.
        if (posix_spawn(&pid, "/bin/cat", &setup.actions, &setup.attributes, argv, envp) != 0)
            return false;
    }
    reap_in_background(pid);
    return true;
}

// Watches a child for its start window, tells `watch` how it fared, hands its
// standard error over to a drain, and reaps it when it ends, so that it
// neither blocks on a full pipe nor lingers as a zombie.
void watch_child(pid_t pid, OwnedFd error_fd, StartWatch watch, std::chrono::milliseconds window)
{
    using Clock = std::chrono::steady_clock;
    ErrorPipe pipe { std::move(error_fd), {} };
    OwnedFd process = open_process_fd(pid);
    std::optional<StartOutcome> ended;
    // Without a process descriptor, the child's end is looked for in short
    // slices; with one, poll wakes for it.
    constexpr int kSliceMs = 20;

    auto deadline = Clock::now() + window;
    while (!reap_if_ended(pid, ended)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd fds[2];
        nfds_t count = 0;
        if (pipe.fd.valid())
            fds[count++] = { pipe.fd.get(), POLLIN, 0 };
        if (process.valid())
            fds[count++] = { process.get(), POLLIN, 0 };
        int timeout = process.valid() ? static_cast<int>(left) : static_cast<int>(std::min<long long>(left, kSliceMs));
        if (::poll(fds, count, timeout) > 0 && pipe.fd.valid() && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            pipe.read_available();
    }
    if (ended && pipe.fd.valid()) {
        // What it wrote before it ended is in the pipe already. A program it
        // started may hold the pipe open, so nothing here waits for more.
        ::fcntl(pipe.fd.get(), F_SETFL, ::fcntl(pipe.fd.get(), F_GETFL) | O_NONBLOCK);
        while (pipe.fd.valid() && pipe.read_available()) { }
        ::fcntl(pipe.fd.get(), F_SETFL, ::fcntl(pipe.fd.get(), F_GETFL) & ~O_NONBLOCK);
    }

    StartOutcome outcome = ended.value_or(StartOutcome {});
    outcome.first_error_line = first_line(pipe.kept);
    pipe.kept.clear();
    pipe.kept.shrink_to_fit();
    try {
        watch(std::move(outcome));
    } catch (...) {
        // The watcher's owner is gone or failed; the child is still ours to reap.
    }

    // From here on the child's standard error goes nowhere, as /dev/null
    // would, and that must outlast this program: a program that writes into
    // a pipe nobody reads any more is ended by SIGPIPE. A `cat` of its own
    // session, writing into /dev/null, takes our end over; it ends when the
    // child and whatever it started have let go of theirs.
    if (pipe.fd.valid() && hand_to_drain(pipe.fd.get()))
        pipe.fd.reset();
    while (pipe.fd.valid() || !ended) {
        if (!pipe.fd.valid()) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
            break;
        }
        // No drain could be started: this thread reads in its place for as
        // long as this program runs.
        pollfd fds[2];
        nfds_t count = 0;
        fds[count++] = { pipe.fd.get(), POLLIN, 0 };
        if (!ended && process.valid())
            fds[count++] = { process.get(), POLLIN, 0 };
        if (::poll(fds, count, -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
            pipe.read_available();
        if (!ended)
            reap_if_ended(pid, ended);
    }
}

std::string start_error(const LaunchCommand& command, int error)
{
    const std::string& program = command.argv.front();
    if (error == ENOENT)
        return program.find('/') == std::string::npos ? "not found on PATH" : "no such program";
    if (error == EACCES)
        return "not allowed to run it";
    return std::strerror(error);
}

}

std::optional<std::string> find_program_on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string_view remaining = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto colon = remaining.find(':');
        std::string_view folder = remaining.substr(0, colon);
        std::string candidate = std::string(folder.empty() ? "." : folder) + "/" + name;
        struct stat status {};
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            return std::nullopt;
        remaining.remove_prefix(colon + 1);
    }
}

std::string program_name(const std::string& program)
{
    auto slash = program.rfind('/');
    return slash == std::string::npos ? program : program.substr(slash + 1);
}

std::string describe_failed_start(const std::string& program, const StartOutcome& outcome)
{
    std::string text = program_name(program);
    if (outcome.kind == StartOutcome::Kind::Signalled)
        text += " was ended by signal " + std::to_string(outcome.code);
    else
        text += " exited with status " + std::to_string(outcome.code);
    if (!outcome.first_error_line.empty())
        text += ": " + outcome.first_error_line;
    return text;
}

Result<std::monostate> spawn_detached(const LaunchCommand& command, StartWatch watch, const OwnEnvironment& own, std::chrono::milliseconds window)
{
    if (command.argv.empty() || command.argv.front().empty())
        return Error { "cannot start a program without a name" };
    const std::string& program = command.argv.front();
    auto fail = [&](std::string_view reason) {
        return Error { "cannot start " + program + ": " + std::string(reason) };
    };
    for (const auto& argument : command.argv) {
        if (argument.find('\0') != std::string::npos)
            return fail("an argument holds a NUL byte");
    }
    if (command.working_directory.find('\0') != std::string::npos)
        return fail("the folder's name holds a NUL byte");
    struct stat status {};
    if (!command.working_directory.empty() && (::stat(command.working_directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)))
        return fail("the folder " + command.working_directory + " does not exist");

    std::vector<char*> argv;
    for (const auto& argument : command.argv)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> environment = own.for_child(environ);
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    OwnedFd error_read;
    OwnedFd error_write;
    if (watch) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return fail(std::strerror(errno));
        error_read.reset(ends[0]);
        error_write.reset(ends[1]);
    }

    SpawnSetup setup;
    if (!setup.ready)
        return fail("the system refused to start it");
    short flags = 0;
    // The child must neither read from nor write into the terminal or the
    // log this program was started with, which may go long before it does.
    setup.step(posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
    setup.step(posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0));
    if (error_write.valid())
        setup.step(posix_spawn_file_actions_adddup2(&setup.actions, error_write.get(), STDERR_FILENO));
    else
        setup.step(posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0));
    // Not every library marks its descriptors close-on-exec, and this
    // program may have inherited some itself; none of them is the child's.
#if defined(__APPLE__)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#else
    setup.step(posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1));
#endif
    if (!command.working_directory.empty())
        setup.step(posix_spawn_file_actions_addchdir_np(&setup.actions, command.working_directory.c_str()));

    setup.own_session(flags);
    if (!setup.prepared)
        return fail("the system refused to start it");

    pid_t pid = 0;
    if (int error = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), envp.data()); error != 0)
        return fail(start_error(command, error));
    // Only the child writes into the pipe; with our end closed, the pipe
    // ends when the child and whatever it started have let go of it.
    error_write.reset();

    if (!watch) {
        reap_in_background(pid);
        return std::monostate {};
    }
    std::thread(watch_child, pid, std::move(error_read), std::move(watch), window).detach();
    return std::monostate {};
}

}
