#include "framework/runtime.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace app_lib::framework {

struct ThreadPool::Impl {
    explicit Impl(Limits l)
        : limits(l)
    {
        if (limits.ceiling == 0)
            limits.ceiling = 1;
        if (limits.floor > limits.ceiling)
            limits.floor = limits.ceiling;
    }

    // An idle worker, on the idle stack until a task is handed to it or it gives up waiting.
    struct Idle {
        std::condition_variable wake;
        bool woken {false};
    };

    Limits limits;
    mutable std::mutex mutex;
    std::deque<Task> queue;
    std::map<std::thread::id, std::thread> threads;
    std::vector<std::thread> exited; // workers that ended; joined by the next submit or shutdown
    // The most recently idle worker last: a task goes to it, so sequential tasks keep running on
    // one warm thread (its caches, its CPU) and the workers below it run out their idle time.
    std::vector<Idle*> idle;
    std::size_t busy {0};
    std::size_t reaping {0}; // submits joining exited workers outside the lock
    std::condition_variable reaped;
    bool stopping {false};

    // Called with the lock held.
    void start_worker()
    {
        std::thread t([this] { run(); });
        auto id = t.get_id();
        threads.emplace(id, std::move(t));
    }

    // Called with the lock held: hands the next task to the most recently idle worker; false when none is.
    bool wake_one()
    {
        if (idle.empty())
            return false;
        auto* w = idle.back();
        idle.pop_back();
        w->woken = true;
        w->wake.notify_one();
        return true;
    }

    void run()
    {
        Idle me;
        std::unique_lock lock(mutex);
        for (;;) {
            if (queue.empty()) {
                if (stopping) {
                    retire();
                    return;
                }
                me.woken = false;
                idle.push_back(&me);
                const bool woken = me.wake.wait_for(lock, limits.idle_timeout, [&] { return me.woken || stopping; });
                if (!me.woken)
                    std::erase(idle, &me);
                if (!woken && queue.empty() && threads.size() > limits.floor) {
                    retire();
                    return;
                }
                continue;
            }
            auto task = std::move(queue.front());
            queue.pop_front();
            ++busy;
            lock.unlock();
            task();
            task = nullptr; // captures die outside the lock
            lock.lock();
            --busy;
        }
    }

    // Called with the lock held, by the worker itself, as its last act.
    void retire()
    {
        auto it = threads.find(std::this_thread::get_id());
        if (it != threads.end()) {
            exited.push_back(std::move(it->second));
            threads.erase(it);
        }
    }

    std::vector<std::thread> take_exited()
    {
        std::vector<std::thread> out;
        out.swap(exited);
        return out;
    }
};

ThreadPool::ThreadPool(Limits limits)
    : m_impl(std::make_unique<Impl>(limits))
{ }

ThreadPool::~ThreadPool()
{
    shutdown();
}

bool ThreadPool::submit(Task task)
{
    std::vector<std::thread> reap;
    {
        std::lock_guard lock(m_impl->mutex);
        if (m_impl->stopping)
            return false;
        m_impl->queue.push_back(std::move(task));
        // A task no idle worker takes gets a worker of its own, up to the ceiling; past it, the
        // task waits for a busy worker.
        if (!m_impl->wake_one() && m_impl->threads.size() < m_impl->limits.ceiling)
            m_impl->start_worker();
        reap = m_impl->take_exited();
        if (!reap.empty())
            ++m_impl->reaping;
    }
    if (reap.empty())
        return true;
    for (auto& t : reap)
        t.join();
    {
        std::lock_guard lock(m_impl->mutex);
        --m_impl->reaping;
    }
    m_impl->reaped.notify_all();
    return true;
}

void ThreadPool::shutdown()
{
    std::vector<std::thread> all;
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
        for (auto* w : m_impl->idle)
            w->wake.notify_one();
    }
    // Workers drain the queue, then retire; wait until every one has.
    for (;;) {
        {
            std::lock_guard lock(m_impl->mutex);
            for (auto& t : m_impl->take_exited())
                all.push_back(std::move(t));
            if (m_impl->threads.empty())
                break;
            // Take a worker out of the map and join it (it retires itself without finding its
            // entry); the map shrinks by one each turn.
            auto it = m_impl->threads.begin();
            if (it->second.get_id() == std::this_thread::get_id()) {
                // shutdown from inside a task: that worker cannot join itself
                it->second.detach();
                m_impl->threads.erase(it);
                continue;
            }
            all.push_back(std::move(it->second));
            m_impl->threads.erase(it);
        }
    }
    for (auto& t : all)
        if (t.joinable())
            t.join();
    // A worker that ended before the shutdown may still be joined by a submit that took it;
    // every worker has ended only once that join is done too.
    std::unique_lock lock(m_impl->mutex);
    m_impl->reaped.wait(lock, [this] { return m_impl->reaping == 0; });
}

std::size_t ThreadPool::workers() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->threads.size();
}

std::size_t ThreadPool::busy() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->busy;
}

Runtime::Runtime()
    : Runtime(Options {})
{ }

Runtime::Runtime(Options options)
    : m_tasks(options.tasks)
    , m_blocking(options.blocking)
{ }

Runtime::~Runtime()
{
    shutdown();
}

bool Runtime::spawn(Task task)
{
    return m_tasks.submit(std::move(task));
}
bool Runtime::spawn_blocking(Task task)
{
    return m_blocking.submit(std::move(task));
}

void Runtime::shutdown()
{
    m_tasks.shutdown();
    m_blocking.shutdown();
}

}
