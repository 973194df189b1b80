#include "base/worker.h"

#include <pthread.h>
#include <utility>

namespace brindlewick {

// The tasks waiting for the user interface thread, and whether a batch is
// posted to run them.
struct Worker::ToMain {
    PostToMain post;
    std::chrono::steady_clock::duration turn;
    Clock clock;
    std::mutex lock;
    std::deque<Task> tasks;
    bool posted = false;

    // Runs on the user interface thread: the waiting tasks, in order, until
    // the turn is spent; the rest wait for a batch posted behind whatever
    // else the main loop has to do.
    static void run_batch(const std::shared_ptr<ToMain>& self)
    {
        auto end = self->clock() + self->turn;
        for (;;) {
            Task task;
            {
                std::lock_guard guard(self->lock);
                if (self->tasks.empty()) {
                    self->posted = false;
                    return;
                }
                task = std::move(self->tasks.front());
                self->tasks.pop_front();
            }
            // One task that fails must not keep the others from their turn.
            try {
                task();
            } catch (...) {
            }
            if (self->clock() >= end)
                break;
        }
        {
            std::lock_guard guard(self->lock);
            if (self->tasks.empty()) {
                self->posted = false;
                return;
            }
        }
        self->post([self] { run_batch(self); });
    }
};

Worker::Worker(std::size_t threads, PostToMain post_to_main, std::chrono::steady_clock::duration turn, Clock clock)
    : m_to_main(std::make_shared<ToMain>())
{
    m_to_main->post = std::move(post_to_main);
    m_to_main->turn = turn;
    m_to_main->clock = std::move(clock);
    for (std::size_t i = 0; i < threads; ++i) {
        m_threads.emplace_back([this] {
            pthread_setname_np(pthread_self(), "file-worker");
            loop();
        });
    }
}

Worker::~Worker()
{
    std::deque<Task> dropped;
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
        dropped.swap(m_jobs);
    }
    m_wake.notify_all();
    for (auto& thread : m_threads)
        thread.join();
}

void Worker::run(Task job)
{
    {
        std::lock_guard guard(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void Worker::post_to_main(Task task)
{
    {
        std::lock_guard guard(m_to_main->lock);
        m_to_main->tasks.push_back(std::move(task));
        if (std::exchange(m_to_main->posted, true))
            return;
    }
    m_to_main->post([to_main = m_to_main] { ToMain::run_batch(to_main); });
}

void Worker::loop()
{
    for (;;) {
        Task job;
        {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

}
