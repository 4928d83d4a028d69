#pragma once
// The runtime: where waiting commands run, off the UI thread.
//
// Two growable thread pools. `spawn` serves the waiting commands: it keeps a floor of idle-ready
// workers and starts another worker whenever a task arrives and no worker is idle, so a task
// never queues behind long waits (agent commands wait 10-50 s) while the pool is below its
// ceiling. `spawn_blocking` serves work that blocks a thread for long (dialogs, file work,
// media answers) in the same way, in a pool of its own. A task goes to the worker that became
// idle last, so sequential tasks run on one warm thread; workers above the floor end after
// being idle for a while.
//
// Threads: spawn and spawn_blocking may be called from any thread. shutdown() (also run by the
// destructor) lets the queued tasks run, then joins every worker; tasks spawned afterwards are
// dropped (their captures are destroyed, so a captured Responder rejects its call).

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace app_lib::framework {

// Tasks are move-only, so they may own a Responder.
using Task = std::move_only_function<void()>;

class ThreadPool {
public:
    struct Limits {
        std::size_t floor {4}; // workers kept even when idle
        std::size_t ceiling {256}; // at most this many workers; further tasks queue
        std::chrono::milliseconds idle_timeout {std::chrono::seconds(30)};
    };

    explicit ThreadPool(Limits limits);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    ~ThreadPool();

    // Queues `task`; false (task dropped) after shutdown.
    bool submit(Task task);
    void shutdown();

    [[nodiscard]] std::size_t workers() const; // live workers
    [[nodiscard]] std::size_t busy() const; // workers running a task

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

class Runtime {
public:
    struct Options {
        ThreadPool::Limits tasks {8, 512, std::chrono::seconds(30)};
        ThreadPool::Limits blocking {2, 512, std::chrono::seconds(10)};
    };

    Runtime();
    explicit Runtime(Options options);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();

    // A waiting command's task. False (dropped) after shutdown.
    bool spawn(Task task);
    // Work that blocks its thread. False (dropped) after shutdown.
    bool spawn_blocking(Task task);

    void shutdown();

    [[nodiscard]] ThreadPool& tasks() { return m_tasks; }
    [[nodiscard]] ThreadPool& blocking() { return m_blocking; }

private:
    ThreadPool m_tasks;
    ThreadPool m_blocking;
};

}
