#include "base/worker.h"

#include <algorithm>
#include <exception>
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
    std::deque<Queued> dropped;
    {
        std::lock_guard guard(m_lock);
        m_stopping.store(true, std::memory_order_relaxed);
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
        m_jobs.push_back({ std::move(job) });
        m_waiting_jobs.fetch_add(1, std::memory_order_relaxed);
    }
    m_wake.notify_one();
}

void Worker::help(Task helper)
{
    {
        std::lock_guard guard(m_lock);
        m_jobs.push_back({ std::move(helper), true });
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
            m_wake.wait(guard, [this] { return stopping() || !m_jobs.empty(); });
            if (stopping())
                return;
            job = std::move(m_jobs.front().task);
            if (!m_jobs.front().helps)
                m_waiting_jobs.fetch_sub(1, std::memory_order_relaxed);
            m_jobs.pop_front();
        }
        job();
    }
}

namespace {

// The parts of one shared piece of work, held by the caller and by each
// helper, which may begin after the caller has returned.
struct SharedParts {
    std::size_t count = 0;
    // Valid while a part is left to take: the caller returns only once
    // every part has been taken and has ended.
    const std::function<void(std::size_t)>* part = nullptr;
    std::atomic<std::size_t> next { 0 };
    std::atomic<bool> failed { false };
    std::mutex lock;
    std::condition_variable all_ended;
    std::size_t ended = 0;
    std::exception_ptr failure;

    // Takes one part and runs it; false when none is left.
    bool take_one()
    {
        std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
        if (index >= count)
            return false;
        try {
            if (!failed.load(std::memory_order_relaxed))
                (*part)(index);
        } catch (...) {
            failed.store(true, std::memory_order_relaxed);
            std::lock_guard guard(lock);
            if (!failure)
                failure = std::current_exception();
        }
        std::lock_guard guard(lock);
        if (++ended == count)
            all_ended.notify_all();
        return true;
    }
};

}

void share_parts(Worker* worker, std::size_t parts, std::size_t helpers, const std::function<void(std::size_t)>& part)
{
    if (parts == 0)
        return;
    auto shared = std::make_shared<SharedParts>();
    shared->count = parts;
    shared->part = &part;
    if (worker) {
        for (std::size_t i = 0; i < std::min(helpers, parts - 1); ++i) {
            worker->help([worker, shared] {
                while (worker->helpers_welcome() && shared->take_one()) {
                }
            });
        }
    }
    while (shared->take_one()) {
    }
    std::unique_lock guard(shared->lock);
    shared->all_ended.wait(guard, [&] { return shared->ended == parts; });
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}

}
