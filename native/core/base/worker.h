#pragma once

#include "base/clock.h"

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

    // How long the results waiting for the user interface thread may hold
    // one turn of its loop.
    static constexpr std::chrono::milliseconds kMainTurnBudget { 8 };

    // Runs `task` on the user interface thread, after the tasks posted before it.
    void post_to_main(Task task);

private:
    struct ToMain;

    void loop();

    // Shared with the batches posted to the main loop, which may run after
    // the worker is gone.
    std::shared_ptr<ToMain> m_to_main;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Task> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}
