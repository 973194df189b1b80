#include "base/worker.h"

#include <pthread.h>

namespace brindlewick {

Worker::Worker(std::size_t threads, PostToMain post_to_main)
    : m_post_to_main(std::move(post_to_main))
{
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
