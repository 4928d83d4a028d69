#include "framework/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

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

TEST(ThreadPool, SequentialTasksGoToTheWorkerIdleLast)
{
    ThreadPool pool({.floor = 4, .ceiling = 8, .idle_timeout = 10s});
    // Four idle workers first.
    Gate gate;
    std::atomic<int> started {0};
    for (int i = 0; i < 4; ++i)
        pool.submit([&] {
            ++started;
            gate.wait();
        });
    while (started.load() < 4)
        std::this_thread::yield();
    gate.release();
    while (pool.busy() > 0)
        std::this_thread::yield();
    std::set<std::thread::id> ran_on;
    for (int i = 0; i < 20; ++i) {
        std::promise<std::thread::id> done;
        pool.submit([&] { done.set_value(std::this_thread::get_id()); });
        ran_on.insert(done.get_future().get());
        // The worker is back on the idle stack once it no longer counts as busy.
        while (pool.busy() > 0)
            std::this_thread::yield();
    }
    EXPECT_EQ(ran_on.size(), 1u);
    EXPECT_EQ(pool.workers(), 4u);
}

// A worker held in its thread's exit (a thread-local's destructor) after it retired.
struct HeldExit {
    Gate* gate {nullptr};
    std::promise<void>* exiting {nullptr};
    std::atomic<bool>* ended {nullptr};
    ~HeldExit()
    {
        if (!gate)
            return;
        exiting->set_value();
        gate->wait();
        ended->store(true);
    }
};
thread_local HeldExit held_exit;

TEST(ThreadPool, ShutdownWaitsForAWorkerThatASubmitIsJoining)
{
    ThreadPool pool({.floor = 0, .ceiling = 4, .idle_timeout = 0ms});
    Gate gate;
    std::promise<void> exiting;
    std::atomic<bool> ended {false};
    pool.submit([&] { held_exit = {&gate, &exiting, &ended}; });
    exiting.get_future().wait(); // retired at once (no floor, no idle time), now in its exit
    // This submit takes the retired worker to join it, and blocks there; its task runs on a new
    // worker once the submit has let go of the lock.
    std::promise<void> ran;
    std::thread submitter([&] { pool.submit([&] { ran.set_value(); }); });
    ran.get_future().wait();
    std::atomic<bool> ended_at_return {false};
    std::atomic<bool> returned {false};
    std::thread stopper([&] {
        pool.shutdown();
        ended_at_return = ended.load();
        returned = true;
    });
    // Give a shutdown that does not wait the chance to return before the worker may end.
    for (int i = 0; i < 50000 && !returned.load(); ++i)
        std::this_thread::yield();
    gate.release();
    stopper.join();
    submitter.join();
    EXPECT_TRUE(ended_at_return.load());
}

}
