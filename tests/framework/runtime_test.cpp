#include "framework/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using app_lib::framework::Runtime;
using app_lib::framework::ThreadPool;

// A latch the long tasks wait on, so the test ends them itself instead of sleeping 10 s.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open {false};
    void wait()
    {
        std::unique_lock l(m);
        cv.wait(l, [&] { return open; });
    }
    void release()
    {
        {
            std::lock_guard l(m);
            open = true;
        }
        cv.notify_all();
    }
};

TEST(Runtime, WaitingCommandIsNotStarvedByTenLongWaits)
{
    Runtime runtime; // the production sizes
    Gate gate;
    std::atomic<int> waiting {0};
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(runtime.spawn([&] {
            ++waiting;
            gate.wait(); // an agent command waiting 10-50 s
        }));
    std::promise<void> done;
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(runtime.spawn([&] { done.set_value(); })); // a file command
    EXPECT_EQ(done.get_future().wait_for(2s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    gate.release();
    runtime.shutdown();
    EXPECT_EQ(waiting.load(), 10);
}

TEST(Runtime, BlockingPoolGrowsToo)
{
    Runtime runtime;
    Gate gate;
    for (int i = 0; i < 20; ++i)
        runtime.spawn_blocking([&] { gate.wait(); });
    std::promise<void> done;
    runtime.spawn_blocking([&] { done.set_value(); });
    EXPECT_EQ(done.get_future().wait_for(2s), std::future_status::ready);
    EXPECT_GE(runtime.blocking().workers(), 21u);
    gate.release();
}

TEST(ThreadPool, IdleWorkersAboveTheFloorEnd)
{
    ThreadPool pool({.floor = 1, .ceiling = 8, .idle_timeout = 50ms});
    Gate gate;
    for (int i = 0; i < 4; ++i)
        pool.submit([&] { gate.wait(); });
    for (int i = 0; i < 200 && pool.busy() < 4; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(pool.workers(), 4u);
    gate.release();
    for (int i = 0; i < 200 && pool.workers() > 1; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(pool.workers(), 1u);
}

TEST(ThreadPool, CeilingQueuesTheRest)
{
    ThreadPool pool({.floor = 0, .ceiling = 2, .idle_timeout = 1s});
    std::atomic<int> ran {0};
    Gate gate;
    for (int i = 0; i < 5; ++i)
        pool.submit([&] {
            gate.wait();
            ++ran;
        });
    EXPECT_LE(pool.workers(), 2u);
    gate.release();
    pool.shutdown(); // drains the queue, joins every worker
    EXPECT_EQ(ran.load(), 5);
    EXPECT_EQ(pool.workers(), 0u);
}

TEST(ThreadPool, TasksAfterShutdownAreDroppedAndDestroyed)
{
    ThreadPool pool({});
    pool.shutdown();
    auto token = std::make_shared<int>(1);
    std::weak_ptr<int> watch = token;
    EXPECT_FALSE(pool.submit([t = std::move(token)] {}));
    EXPECT_TRUE(watch.expired());
}

}
