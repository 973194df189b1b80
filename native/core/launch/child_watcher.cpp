#include "launch/child_watcher.h"

#include "base/text.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace brindlewick {

namespace {

using Clock = std::chrono::steady_clock;

// A descriptor that becomes readable when the child ends, where the system
// offers one (Linux 5.3 and later); without it the children's ends are
// looked for in short slices.
int open_process_fd(pid_t pid)
{
#if defined(SYS_pidfd_open)
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}
constexpr int kSliceMs = 50;

// What is kept of a program's standard error: its beginning, and, once that
// is full, a rolling window over its end, where a program that was killed
// has written its last words.
constexpr std::size_t kTailBytes = 1024;

void close_fd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

std::vector<std::string_view> lines_of(std::string_view bytes)
{
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        auto end = bytes.find('\n');
        if (auto line = trim(bytes.substr(0, end)); !line.empty())
            lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        bytes.remove_prefix(end + 1);
    }
    return lines;
}

bool says_error(std::string_view line)
{
    std::string lower(line);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    for (std::string_view word : { "err", "fail", "fatal", "cannot", "can't", "unable", "unknown", "invalid", "not found", "no such", "denied", "abort" }) {
        if (lower.find(word) != std::string::npos)
            return true;
    }
    return false;
}

}

std::string error_line_of(std::string_view bytes, StartOutcome::Kind kind)
{
    auto lines = lines_of(bytes);
    if (lines.empty())
        return {};
    // Many programs greet with a banner (a name and version) before they
    // say what went wrong: the first line that says it is the one.
    auto said = std::find_if(lines.begin(), lines.end(), says_error);
    if (said != lines.end())
        return to_valid_utf8(*said);
    // A program killed by a signal says last what it was doing; one that
    // exits with an error mostly says why first, then how to use it.
    return to_valid_utf8(kind == StartOutcome::Kind::Signalled ? lines.back() : lines.front());
}

struct ChildWatcher::Child {
    enum class Phase { Starting, Late, Reaping };
    pid_t pid { 0 };
    int process { -1 };
    int error { -1 };
    std::string head;
    std::string tail;
    ChildWatch watch;
    Phase phase { Phase::Reaping };
    Clock::time_point start_deadline {};
    Clock::time_point late_deadline {};
    std::optional<StartOutcome> ended;

    ~Child()
    {
        close_fd(process);
        close_fd(error);
    }

    // Reads what is there now, without waiting. Returns false once nothing
    // more is to come (end of file).
    bool read_available()
    {
        char buffer[4096];
        // A bounded number of reads, so that one chatty child cannot keep
        // the others waiting.
        for (int reads = 0; reads < 16 && error >= 0; ++reads) {
            ssize_t count = ::read(error, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            if (count <= 0) {
                close_fd(error);
                return false;
            }
            keep({ buffer, static_cast<std::size_t>(count) });
        }
        return error >= 0;
    }

    void keep(std::string_view bytes)
    {
        std::size_t to_head = std::min(bytes.size(), kStartErrorBytes - std::min(head.size(), kStartErrorBytes));
        head.append(bytes.substr(0, to_head));
        bytes.remove_prefix(to_head);
        if (bytes.empty())
            return;
        tail.append(bytes);
        if (tail.size() > 2 * kTailBytes)
            tail.erase(0, tail.size() - kTailBytes);
    }

    std::string kept_text() const
    {
        if (tail.empty())
            return head;
        // The tail's first line is most likely cut.
        auto first_break = tail.size() > kTailBytes ? tail.find('\n') : std::string::npos;
        return head + "\n" + (first_break == std::string::npos ? tail : tail.substr(first_break + 1));
    }

    bool reap_if_ended()
    {
        if (ended)
            return true;
        int status = 0;
        pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped != pid)
            return false;
        if (WIFSIGNALED(status))
            ended = StartOutcome { StartOutcome::Kind::Signalled, WTERMSIG(status) };
        else
            ended = StartOutcome { StartOutcome::Kind::Exited, WIFEXITED(status) ? WEXITSTATUS(status) : 0 };
        return true;
    }

    StartOutcome outcome() const
    {
        StartOutcome outcome = ended.value_or(StartOutcome {});
        outcome.error_line = error_line_of(kept_text(), outcome.kind);
        return outcome;
    }
};

ChildWatcher& ChildWatcher::shared()
{
    // Never destroyed: its thread runs until the process ends.
    static ChildWatcher* watcher = new ChildWatcher();
    return *watcher;
}

ChildWatcher::ChildWatcher()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_wake_read = ends[0];
        m_wake_write = ends[1];
    }
    std::thread([this] {
        pthread_setname_np(pthread_self(), "child-watcher");
        run();
    }).detach();
}

void ChildWatcher::wake()
{
    char byte = 1;
    if (m_wake_write >= 0)
        (void)!::write(m_wake_write, &byte, 1);
}

void ChildWatcher::add(std::unique_ptr<Child> child)
{
    child->process = open_process_fd(child->pid);
    {
        std::lock_guard guard(m_lock);
        m_added.push_back(std::move(child));
        ++m_count;
    }
    wake();
}

void ChildWatcher::watch(pid_t pid, int error_fd, ChildWatch watch)
{
    auto child = std::make_unique<Child>();
    child->pid = pid;
    child->error = error_fd;
    if (error_fd >= 0)
        ::fcntl(error_fd, F_SETFL, ::fcntl(error_fd, F_GETFL) | O_NONBLOCK);
    auto now = Clock::now();
    child->start_deadline = now + watch.start_window;
    child->late_deadline = now + std::max(watch.start_window, watch.late_window);
    child->phase = watch.started ? Child::Phase::Starting : Child::Phase::Reaping;
    child->watch = std::move(watch);
    add(std::move(child));
}

void ChildWatcher::reap(pid_t pid)
{
    auto child = std::make_unique<Child>();
    child->pid = pid;
    add(std::move(child));
}

std::size_t ChildWatcher::children()
{
    std::lock_guard guard(m_lock);
    return m_count;
}

void ChildWatcher::run()
{
    std::vector<std::unique_ptr<Child>> children;
    std::vector<pollfd> fds;
    // Which child each descriptor belongs to, and whether it is its pipe.
    std::vector<std::pair<std::size_t, bool>> owners;
    auto call = [](const StartWatch& callback, StartOutcome outcome) {
        try {
            if (callback)
                callback(std::move(outcome));
        } catch (...) {
            // The callback's owner failed; the child is still ours to reap.
        }
    };
    for (;;) {
        {
            std::lock_guard guard(m_lock);
            for (auto& child : m_added)
                children.push_back(std::move(child));
            m_added.clear();
            m_count = children.size();
        }

        fds.clear();
        owners.clear();
        fds.push_back({ m_wake_read, POLLIN, 0 });
        owners.emplace_back(0, false);
        auto now = Clock::now();
        std::optional<Clock::time_point> next;
        bool slices = false;
        for (std::size_t i = 0; i < children.size(); ++i) {
            Child& child = *children[i];
            if (child.process >= 0) {
                fds.push_back({ child.process, POLLIN, 0 });
                owners.emplace_back(i, false);
            } else {
                slices = true;
            }
            if (child.error >= 0 && child.phase != Child::Phase::Reaping) {
                fds.push_back({ child.error, POLLIN, 0 });
                owners.emplace_back(i, true);
            }
            if (child.phase == Child::Phase::Starting)
                next = std::min(next.value_or(child.start_deadline), child.start_deadline);
            else if (child.phase == Child::Phase::Late)
                next = std::min(next.value_or(child.late_deadline), child.late_deadline);
        }
        int timeout = -1;
        if (next)
            timeout = static_cast<int>(std::clamp<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(*next - now).count() + 1, 0, 60'000));
        if (slices)
            timeout = timeout < 0 ? kSliceMs : std::min(timeout, kSliceMs);
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));

        if (fds[0].revents & POLLIN) {
            char buffer[64];
            while (::read(m_wake_read, buffer, sizeof buffer) > 0) { }
        }
        for (std::size_t f = 1; f < fds.size(); ++f) {
            if (!(fds[f].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            auto [index, is_pipe] = owners[f];
            if (is_pipe)
                children[index]->read_available();
            else
                children[index]->reap_if_ended();
        }

        now = Clock::now();
        std::vector<pid_t> drains;
        // Hands the rest of a child's standard error to a drain of its own
        // session, which outlasts this program: a program that writes into
        // a pipe nobody reads any more is ended by SIGPIPE.
        auto let_go = [&drains](Child& child) {
            if (child.error < 0)
                return;
            pid_t drain = start_drain(child.error);
            if (drain > 0)
                drains.push_back(drain);
            close_fd(child.error);
            child.head.clear();
            child.tail.clear();
        };
        for (auto& pointer : children) {
            Child& child = *pointer;
            if (child.process < 0)
                child.reap_if_ended();
            if (child.ended && child.error >= 0 && child.phase != Child::Phase::Reaping) {
                // What it wrote before it ended is in the pipe already. A
                // program it started may hold the pipe open, so nothing here
                // waits for more.
                while (child.read_available()) {
                    pollfd one { child.error, POLLIN, 0 };
                    if (::poll(&one, 1, 0) <= 0 || !(one.revents & (POLLIN | POLLHUP)))
                        break;
                }
            }
            switch (child.phase) {
            case Child::Phase::Starting:
                if (child.ended || now >= child.start_deadline) {
                    call(child.watch.started, child.outcome());
                    child.phase = child.ended || !child.watch.failed_late ? Child::Phase::Reaping : Child::Phase::Late;
                    // Past its start window a program's standard error goes to
                    // the drain at once, late watch or not: the drain outlives
                    // this program, and a pipe read only by us would end the
                    // program with SIGPIPE when we go first. A late failure is
                    // then told by its exit status alone.
                    let_go(child);
                }
                break;
            case Child::Phase::Late:
                if (child.ended) {
                    if (!child.ended->started())
                        call(child.watch.failed_late, child.outcome());
                    child.phase = Child::Phase::Reaping;
                    let_go(child);
                } else if (now >= child.late_deadline) {
                    child.phase = Child::Phase::Reaping;
                    let_go(child);
                }
                break;
            case Child::Phase::Reaping:
                let_go(child);
                break;
            }
        }
        std::erase_if(children, [](const std::unique_ptr<Child>& child) { return child->ended && child->phase == Child::Phase::Reaping; });
        for (pid_t drain : drains) {
            auto child = std::make_unique<Child>();
            child->pid = drain;
            child->process = open_process_fd(drain);
            children.push_back(std::move(child));
        }
    }
}

}
