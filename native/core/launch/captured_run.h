#pragma once

#include "base/environment.h"
#include "base/result.h"
#include "launch/spawn.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace brindlewick {

// Ends a captured run from another thread: the run's wait wakes at once.
class CancelSignal {
public:
    CancelSignal();
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    void cancel();
    bool cancelled() const;
    // Readable once cancelled, for a poll.
    int fd() const { return m_read; }

private:
    int m_read { -1 };
    int m_write { -1 };
};

struct CaptureLimits {
    std::chrono::milliseconds timeout { 3000 };
    std::size_t max_output = 1024 * 1024;
};

struct Captured {
    std::string output;
    // The output went past the limit and was cut there.
    bool cut = false;
};

// Runs `command` and gives what it writes to standard output, with `input`
// on its standard input (none: /dev/null) and standard error on /dev/null.
// It runs in a session and process group of its own; the whole group is
// killed when the time is up, when the output passes its limit, and when
// `cancel` fires, so that nothing it started is left behind. Blocks the
// calling thread until then: call it off the user interface thread. A
// program that cannot start, ends with a status other than 0 (its output
// is then of no use), runs out of time or is cancelled is an error that
// says so.
Result<Captured> run_captured(const ProgramStart& command, std::string_view input, const CaptureLimits&, const CancelSignal* cancel = nullptr,
    const OwnEnvironment& own = own_environment());

// The captured runs that one owner (a form of the page) asked for, each on
// a thread of its own so that a slow command holds no worker. A run of
// another owner cancels those of the one before: only one form is open at
// a time. The destructor cancels every run and waits for their threads.
class CapturedRuns {
public:
    using Done = std::function<void(Result<Captured>)>;

    explicit CapturedRuns(std::size_t max_running = 8);
    ~CapturedRuns();
    CapturedRuns(const CapturedRuns&) = delete;
    CapturedRuns& operator=(const CapturedRuns&) = delete;

    // Starts `command` for `owner`; `done` is called once, on the run's
    // thread. Past `max_running` runs at once, `done` has an error at once.
    void start(const std::string& owner, ProgramStart command, std::string input, CaptureLimits, Done done);
    // Cancels the runs of `owner`, whose `done` then has an error.
    void cancel(const std::string& owner);
    // Cancels every run and waits for their threads; a later start has an
    // error at once.
    void close();

private:
    struct Run;
    void reap_finished(std::unique_lock<std::mutex>&);

    std::size_t m_max_running;
    std::mutex m_lock;
    bool m_closed = false;
    std::vector<std::unique_ptr<Run>> m_runs;
};

// The text a cancelled run's error holds.
inline constexpr std::string_view kRunCancelled = "cancelled";

}
