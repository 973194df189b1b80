#include "base/worker.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace brindlewick;
using namespace brindlewick::testing;

namespace {

// A worker whose answers for the main thread are dropped.
std::unique_ptr<Worker> worker_of(std::size_t threads)
{
    return std::make_unique<Worker>(threads, [](Worker::Task) {});
}

}

TEST(Worker, runs_jobs_on_its_threads_and_a_slow_job_does_not_hold_the_others)
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::function<void()>> posted;
    bool release = false;
    std::atomic<int> done { 0 };
    {
        Worker worker(2, [&](Worker::Task task) {
            std::lock_guard guard(lock);
            posted.push_back(std::move(task));
            changed.notify_all();
        });
        auto main_thread = std::this_thread::get_id();
        worker.run([&] {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return release; });
        });
        worker.run([&] {
            EXPECT_NE(std::this_thread::get_id(), main_thread);
            ++done;
            worker.post_to_main([&] { ++done; });
        });
        {
            std::unique_lock guard(lock);
            ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return !posted.empty(); }));
            release = true;
            changed.notify_all();
        }
    }
    EXPECT_EQ(done, 1);
    // What a job posts runs only where the shell runs it.
    posted.front()();
    EXPECT_EQ(done, 2);
}

TEST(Worker, results_reach_the_main_thread_in_batches_that_keep_to_their_turn)
{
    std::vector<Worker::Task> posted;
    auto now = std::chrono::steady_clock::time_point {};
    std::vector<int> ran;
    Worker worker(1, [&](Worker::Task task) { posted.push_back(std::move(task)); }, std::chrono::milliseconds(8), [&] { return now; });
    for (int i = 0; i < 7; ++i) {
        worker.post_to_main([&, i] {
            ran.push_back(i);
            now += std::chrono::milliseconds(3);
        });
    }
    // One batch is posted for all of them; each turn runs what fits in 8 ms
    // and posts the rest behind whatever else the main loop has.
    std::vector<std::vector<int>> turns;
    for (std::size_t turn = 0; turn < posted.size(); ++turn) {
        ran.clear();
        auto task = std::move(posted[turn]);
        task();
        turns.push_back(ran);
    }
    EXPECT_EQ(turns, (std::vector<std::vector<int>> { { 0, 1, 2 }, { 3, 4, 5 }, { 6 } }));

    // A result posted once the queue is empty starts a batch again.
    worker.post_to_main([&] { ran.push_back(7); });
    ASSERT_EQ(posted.size(), 4u);
    ran.clear();
    posted.back()();
    EXPECT_EQ(ran, std::vector<int> { 7 });
}

TEST(Worker, shared_parts_each_run_once_on_the_caller_and_the_free_threads)
{
    struct Case {
        const char* label;
        std::size_t threads; // 0: no worker
        std::size_t parts;
        std::size_t helpers;
    };
    const Case kCases[] = {
        { "no worker: the caller runs them all", 0, 100, 3 },
        { "nothing to share", 2, 0, 3 },
        { "one part is the caller's", 2, 1, 3 },
        { "more helpers than threads", 2, 300, 8 },
        { "no helpers asked for", 2, 50, 0 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        auto worker = c.threads ? worker_of(c.threads) : nullptr;
        std::vector<std::atomic<int>> runs(c.parts);
        std::mutex lock;
        std::set<std::thread::id> threads;
        share_parts(worker.get(), c.parts, c.helpers, [&](std::size_t part) {
            ++runs[part];
            std::lock_guard guard(lock);
            threads.insert(std::this_thread::get_id());
        });
        for (std::size_t i = 0; i < c.parts; ++i)
            ASSERT_EQ(runs[i], 1) << "part " << i;
        if (!worker || c.helpers == 0 || c.parts <= 1) {
            EXPECT_LE(threads.size(), 1u) << "no helper was asked for";
        }
    }
}

TEST(Worker, free_threads_help_the_caller)
{
    Gate helped;
    auto worker = worker_of(2);
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> helper_parts { 0 };
    // The caller's first part waits until a helper has run one, which it
    // can only do on a thread of the worker's.
    share_parts(worker.get(), 20, 2, [&](std::size_t) {
        if (std::this_thread::get_id() == caller) {
            EXPECT_TRUE(helped.wait()) << "no free thread helped";
        } else {
            ++helper_parts;
            helped.open();
        }
    });
    EXPECT_GE(helper_parts, 1);
}

TEST(Worker, shared_work_ends_with_every_thread_busy_and_late_helpers_find_nothing_left)
{
    struct Case {
        const char* label;
        std::size_t threads;
        std::size_t held;
        StartedFrom from;
    };
    const Case kCases[] = {
        { "every thread held, shared from outside", 2, 2, StartedFrom::OutsideTheWorker },
        { "the other thread held, shared from a job", 2, 1, StartedFrom::AJobOfTheWorker },
        { "the only thread is the job's own", 1, 0, StartedFrom::AJobOfTheWorker },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        Gate after;
        auto worker = worker_of(c.threads);
        std::atomic<int> runs { 0 };
        std::set<std::thread::id> threads;
        std::mutex lock;
        ASSERT_TRUE(ends_with_threads_held(*worker, c.held, c.from, [&] {
            // Its parts, and the function that runs them, live on this
            // stack alone: a helper that ran one after the return would be
            // caught by the sanitizers.
            std::vector<int> done(40, 0);
            share_parts(worker.get(), done.size(), 3, [&](std::size_t part) {
                ++done[part];
                ++runs;
                std::lock_guard guard(lock);
                threads.insert(std::this_thread::get_id());
            });
        })) << "the shared work waited for a helper that could not begin";
        EXPECT_EQ(threads.size(), 1u) << "only the caller was free";
        // The helpers now begin, late, and must find nothing to do; a job
        // queued behind them runs once they have gone.
        worker->run([&] { after.open(); });
        EXPECT_TRUE(after.wait());
        EXPECT_EQ(runs, 40);
    }
}

TEST(Worker, a_helper_gives_way_to_a_job_waiting_for_its_thread)
{
    Gate job_waits;
    Gate job_ran;
    auto worker = worker_of(1);
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> helper_parts { 0 };
    share_parts(worker.get(), 200, 1, [&](std::size_t) {
        if (std::this_thread::get_id() != caller) {
            // The helper holds the worker's only thread: the job waits for it.
            if (helper_parts++ == 0) {
                worker->run([&] { job_ran.open(); });
                job_waits.open();
            }
            return;
        }
        EXPECT_TRUE(job_waits.wait());
    });
    EXPECT_TRUE(job_ran.wait());
    EXPECT_EQ(helper_parts, 1) << "the helper took more parts with a job waiting";
}

TEST(Worker, the_first_exception_of_a_part_reaches_the_caller_after_the_parts_taken_end)
{
    for (std::size_t threads : { 0, 2 }) {
        SCOPED_TRACE(threads);
        auto worker = threads ? worker_of(threads) : nullptr;
        std::atomic<int> running { 0 };
        std::atomic<int> ended { 0 };
        EXPECT_THROW(share_parts(worker.get(), 100, 3,
                         [&](std::size_t part) {
                             ++running;
                             if (part == 10)
                                 throw std::runtime_error("part 10");
                             std::this_thread::sleep_for(std::chrono::microseconds(100));
                             ++ended;
                             --running;
                         }),
            std::runtime_error);
        // Only the part that threw is still counted as running: none is left
        // behind, using what the caller had on its stack.
        EXPECT_EQ(running, 1);
        EXPECT_LT(ended, 99) << "the parts not yet taken still ran";
    }
}
