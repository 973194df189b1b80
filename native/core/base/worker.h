#pragma once

#include "base/clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brindlewick {

// Runs jobs on a few threads of its own, so that reading the user's files
// (which other programs write, and which may sit on a slow or stuck file
// system) never holds up the thread that draws the tray icon and the popup.
// A job that takes long holds one thread; the others go on with the rest.
//
// The shell provides `post_to_main`, which runs a function later on the
// user interface thread; a job hands its result back through it, since the
// shell's answers may only be sent from that thread. Results go there in
// batches: one turn of the main loop runs those that wait until `turn`
// is spent, and leaves the rest to a later turn, so that a flood of them
// never keeps the icon, the menu and the keys waiting.
//
// A job whose work falls into parts (the roots of a walk, a long list of
// branches) may share them out with the worker's free threads through
// share_parts; these are the program's only threads for files.
class Worker {
public:
    using Task = std::function<void()>;
    using PostToMain = std::function<void(Task)>;

    Worker(std::size_t threads, PostToMain post_to_main, std::chrono::steady_clock::duration turn = kMainTurnBudget, Clock clock = system_clock());
    // Waits for the jobs that are running; jobs not yet started are dropped
    // here, on the thread that destroys the worker.
    ~Worker();

    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs `job` on one of the worker's threads, in the order given.
    void run(Task job);

    // Whether the worker is going: a long job may stop where it is, since
    // its answer would reach no one.
    bool stopping() const { return m_stopping.load(std::memory_order_relaxed); }

    // How long the results waiting for the user interface thread may hold
    // one turn of its loop.
    static constexpr std::chrono::milliseconds kMainTurnBudget { 8 };

    // Runs `task` on the user interface thread, after the tasks posted before it.
    void post_to_main(Task task);

private:
    struct ToMain;
    struct Queued {
        Task task;
        bool helps = false; // a helper of a shared job, not a job of its own
    };
    friend void share_parts(Worker*, std::size_t, std::size_t, const std::function<void(std::size_t)>&);

    // Runs `helper` when a thread is free, as run does, but it counts as no
    // job waiting: helpers give way to jobs, not to each other.
    void help(Task helper);
    // Whether a helper may take another part: no job waits for a thread.
    bool helpers_welcome() const { return m_waiting_jobs.load(std::memory_order_relaxed) == 0 && !stopping(); }

    void loop();

    // Shared with the batches posted to the main loop, which may run after
    // the worker is gone.
    std::shared_ptr<ToMain> m_to_main;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Queued> m_jobs;
    std::atomic<std::size_t> m_waiting_jobs { 0 };
    // Set with m_lock held, so that no thread misses its wake-up; read without.
    std::atomic<bool> m_stopping { false };
    std::vector<std::thread> m_threads;
};

// The program's worker has this many threads: one held by a slow file
// leaves the others for the rest, and a walk of several roots or a long
// list of branches spreads over those that are free.
inline constexpr std::size_t kWorkerThreads = 4;

// Runs `part(0)` to `part(parts - 1)`, each once, and returns when all of
// them have run. The calling thread takes the parts one after the other and
// up to `helpers` of the worker's threads take them too, side by side, as
// they come free. The caller never waits for a helper that has not begun,
// so the work ends even when every thread of the worker is busy or stuck:
// a helper that begins late finds nothing left and returns at once, and a
// helper leaves the parts not yet taken to the others as soon as a job
// waits for a thread. Without a worker, the calling thread runs them all.
// The first exception a part throws is thrown here, once the parts taken
// have ended; the parts not yet taken then do not run.
void share_parts(Worker*, std::size_t parts, std::size_t helpers, const std::function<void(std::size_t)>& part);

}
