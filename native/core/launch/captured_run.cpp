/*
 * Runs a program to its end or to a limit, collects its standard output in memory, and keeps a set
 * of such runs on threads of their own. run_captured spawns the program, then moves input and
 * output in one poll loop that also watches the deadline and the cancel descriptor. The loop only
 * records why it stopped; the code after it kills the group, reaps the program and turns that
 * reason into a result. CapturedRuns guards its list with one mutex, and a run's thread marks
 * itself finished last, so that a later start can join and drop it.
 */
#include "launch/captured_run.h"

#include "launch/spawn_setup.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>

namespace brindlewick {

namespace {

using Clock = std::chrono::steady_clock;

void set_nonblocking(int fd)
{
    if (int flags = ::fcntl(fd, F_GETFL); flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

std::string seconds_text(std::chrono::milliseconds time)
{
    auto count = time.count();
    // 3000 gives "3 s", while 1500 leaves a remainder of 500 and gives "1500 ms", so nothing is
    // rounded away.
    if (count % 1000 == 0)
        return std::to_string(count / 1000) + " s";
    return std::to_string(count) + " ms";
}

// Why a run ended before its program did.
enum class Stop {
    None,
    TimedOut,
    Cancelled,
    Cut,
};

}

CancelSignal::CancelSignal()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_read = ends[0];
        m_write = ends[1];
    }
}

CancelSignal::~CancelSignal()
{
    if (m_read >= 0)
        ::close(m_read);
    if (m_write >= 0)
        ::close(m_write);
}

void CancelSignal::cancel()
{
    char byte = 1;
    // A full pipe is cancelled already.
    [[maybe_unused]] auto written = ::write(m_write, &byte, 1);
}

// Nothing here reads the byte back, so a signal once given stays given and later polls see it too.
bool CancelSignal::cancelled() const
{
    pollfd entry { m_read, POLLIN, 0 };
    return ::poll(&entry, 1, 0) > 0;
}

Result<Captured> run_captured(const ProgramStart& command, std::string_view input, const CaptureLimits& limits, const CancelSignal* cancel, const OwnEnvironment& own)
{
    if (auto checked = check_start(command); !checked)
        return checked.error();
    const std::string& program = command.argv.front();
    auto fail = [&](std::string_view reason) { return Error { "cannot start " + program + ": " + std::string(reason) }; };
    if (cancel && cancel->cancelled())
        return Error { std::string(kRunCancelled) };
    SpawnVectors vectors(command, own);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return fail(std::strerror(errno));
    OwnedFd out_read(ends[0]);
    OwnedFd out_write(ends[1]);
    // The input goes through a socket, whose send can be told not to raise
    // SIGPIPE when the program does not read it all.
    OwnedFd in_read;
    OwnedFd in_write;
    if (!input.empty()) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return fail(std::strerror(errno));
        in_read.reset(ends[0]);
        in_write.reset(ends[1]);
        ::shutdown(in_read.get(), SHUT_WR);
    }

    SpawnSetup setup;
    if (!setup.ready)
        return fail("the system refused to start it");
    if (in_read.valid())
        setup.step(posix_spawn_file_actions_adddup2(&setup.actions, in_read.get(), STDIN_FILENO));
    else
        setup.step(posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
    setup.step(posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), STDOUT_FILENO));
    setup.step(posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0));
    // File actions run in the order they were added: closing everything from 3 up has to come
    // after the copies onto 0 and 1, or their sources would be gone.
    setup.step(posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1));
    if (!command.working_directory.empty())
        setup.step(posix_spawn_file_actions_addchdir_np(&setup.actions, command.working_directory.c_str()));
    // A session of its own makes it the leader of a process group, which
    // is what is killed at the end, with all that the command started.
    setup.own_session();
    if (!setup.prepared)
        return fail("the system refused to start it");
    pid_t pid = 0;
    if (int error = posix_spawnp(&pid, vectors.argv()[0], &setup.actions, &setup.attributes, vectors.argv(), vectors.envp()); error != 0)
        return fail(error == ENOENT ? "no such program" : std::strerror(error));
    // The program has its own copies now. With our write end still open, read would never return 0
    // at the end of the output; with in_read open, send would not fail once the program has closed
    // its end.
    out_write.reset();
    in_read.reset();
    // The loop tries a read and a send without asking which descriptor poll named, so neither may
    // block.
    set_nonblocking(out_read.get());
    if (in_write.valid())
        set_nonblocking(in_write.get());

    Captured captured;
    Stop stop = Stop::None;
    auto deadline = Clock::now() + limits.timeout;
    std::size_t sent = 0;
    bool exited = false;
    // Input and output share one loop, since a program may fill its output pipe before it has read
    // all its input; sending everything first could leave both sides waiting for each other.
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            stop = Stop::TimedOut;
            break;
        }
        if (!out_read.valid()) {
            // The output has ended: wait (without reaping, so that the group
            // stays ours to kill) for the program to end too.
            siginfo_t info {};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
                exited = true;
                break;
            }
        }
        pollfd entries[3];
        nfds_t count = 0;
        if (out_read.valid())
            entries[count++] = { out_read.get(), POLLIN, 0 };
        if (in_write.valid())
            entries[count++] = { in_write.get(), POLLOUT, 0 };
        if (cancel)
            entries[count++] = { cancel->fd(), POLLIN, 0 };
        // With the output open, poll may sleep for all the time left, say 2500 ms. Once it has
        // ended, no descriptor here tells of the program's exit, so the wait is at most 10 ms
        // before waitid looks again.
        int wait = static_cast<int>(std::min<long long>(left.count(), out_read.valid() ? left.count() : 10));
        int ready = ::poll(entries, count, wait);
        if (ready < 0 && errno != EINTR) {
            stop = Stop::Cancelled;
            break;
        }
        if (cancel && cancel->cancelled()) {
            stop = Stop::Cancelled;
            break;
        }
        if (in_write.valid()) {
            auto done = ::send(in_write.get(), input.data() + sent, input.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (done > 0)
                sent += static_cast<std::size_t>(done);
            // Closing our end gives the program its end of input. An error such as EPIPE, from a
            // program that reads no further, ends only the sending; its output is still collected.
            if ((done < 0 && errno != EAGAIN && errno != EINTR) || sent == input.size())
                in_write.reset();
        }
        if (out_read.valid()) {
            char buffer[16384];
            auto got = ::read(out_read.get(), buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                out_read.reset();
            } else if (got > 0) {
                // The output never grows past max_output, so this cannot go below zero. With a
                // limit of 1000, 900 held and 300 read, room is 100: 100 bytes are added and the
                // run is cut. Reading exactly 100 would fill the limit without a cut.
                std::size_t room = limits.max_output - captured.output.size();
                captured.output.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(got)));
                if (static_cast<std::size_t>(got) > room) {
                    captured.cut = true;
                    stop = Stop::Cut;
                    break;
                }
            }
        }
    }
    // Whatever of the group is left, a command's background job included,
    // goes with it; the program itself is not reaped yet, so the group's
    // number cannot have gone to another.
    ::kill(-pid, SIGKILL);
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    switch (stop) {
    case Stop::TimedOut:
        return Error { "the command took longer than " + seconds_text(limits.timeout) };
    case Stop::Cancelled:
        return Error { std::string(kRunCancelled) };
    case Stop::Cut:
        // A cut run is a success with cut set. Its status is not looked at, as it may only tell of
        // the SIGKILL above.
        return captured;
    case Stop::None:
        break;
    }
    if (exited && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) != 0)
        return Error { "the command exited with status " + std::to_string(WEXITSTATUS(wait_status)) };
    // This is reached only after waitid saw the program end, so the signal is not the SIGKILL sent
    // above.
    if (WIFSIGNALED(wait_status))
        return Error { "the command was ended by signal " + std::to_string(WTERMSIG(wait_status)) };
    return captured;
}

// Held by pointer so that its address stays the same when m_runs grows, since the run's thread
// keeps a raw pointer to it.
struct CapturedRuns::Run {
    std::string owner;
    CancelSignal cancel;
    std::atomic<bool> finished { false };
    std::thread thread;
};

CapturedRuns::CapturedRuns(std::size_t max_running)
    : m_max_running(max_running)
{
}

CapturedRuns::~CapturedRuns()
{
    close();
}

void CapturedRuns::close()
{
    std::vector<std::unique_ptr<Run>> runs;
    {
        // The list is taken out under the lock but joined without it, as a done still running may
        // call start or cancel, which take the same lock.
        std::lock_guard lock(m_lock);
        m_closed = true;
        runs = std::move(m_runs);
    }
    for (auto& run : runs)
        run->cancel.cancel();
    for (auto& run : runs)
        run->thread.join();
}

// The caller holds m_lock. A finished thread has nothing left to do but return, so the join is
// short even under the lock.
void CapturedRuns::reap_finished(std::unique_lock<std::mutex>&)
{
    for (auto& run : m_runs) {
        if (run->finished && run->thread.joinable())
            run->thread.join();
    }
    std::erase_if(m_runs, [](const std::unique_ptr<Run>& run) { return !run->thread.joinable(); });
}

void CapturedRuns::start(const std::string& owner, ProgramStart command, std::string input, CaptureLimits limits, Done done)
{
    std::unique_lock lock(m_lock);
    reap_finished(lock);
    for (auto& run : m_runs) {
        if (run->owner != owner)
            run->cancel.cancel();
    }
    if (m_closed || m_runs.size() >= m_max_running) {
        std::string reason = m_closed ? "the program is ending" : "too many commands are running at once";
        // done is called without the lock, so that it may call back into this object.
        lock.unlock();
        done(Error { std::move(reason) });
        return;
    }
    auto run = std::make_unique<Run>();
    run->owner = owner;
    Run* raw = run.get();
    raw->thread = std::thread([raw, command = std::move(command), input = std::move(input), limits, done = std::move(done)] {
        auto result = run_captured(command, input, limits, &raw->cancel);
        done(std::move(result));
        // Set only after done has returned: a done that calls start would otherwise have
        // reap_finished join the thread it runs on.
        raw->finished = true;
    });
    m_runs.push_back(std::move(run));
}

void CapturedRuns::cancel(const std::string& owner)
{
    std::lock_guard lock(m_lock);
    for (auto& run : m_runs) {
        if (run->owner == owner)
            run->cancel.cancel();
    }
}

}
