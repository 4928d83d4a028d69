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

    Limits limits;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> queue;
    std::map<std::thread::id, std::thread> threads;
    std::vector<std::thread> exited; // workers that ended; joined by the next submit or shutdown
    std::size_t idle {0};
    std::size_t busy {0};
    bool stopping {false};

    // Called with the lock held.
    void start_worker()
    {
        std::thread t([this] { run(); });
        auto id = t.get_id();
        threads.emplace(id, std::move(t));
    }

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            ++idle;
            bool timed_out = !wake.wait_for(lock, limits.idle_timeout, [this] { return stopping || !queue.empty(); });
            --idle;
            if (queue.empty()) {
                if (stopping || (timed_out && threads.size() > limits.floor)) {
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
        // Every queued task beyond the idle workers gets a worker of its own, up to the ceiling.
        if (m_impl->queue.size() > m_impl->idle && m_impl->threads.size() < m_impl->limits.ceiling)
            m_impl->start_worker();
        else
            m_impl->wake.notify_one();
        reap = m_impl->take_exited();
    }
    for (auto& t : reap)
        t.join();
    return true;
}

void ThreadPool::shutdown()
{
    std::vector<std::thread> all;
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
        m_impl->wake.notify_all();
    }
    // Workers drain the queue, then retire; wait until every one has.
    for (;;) {
        {
            std::lock_guard lock(m_impl->mutex);
            for (auto& t : m_impl->take_exited())
                all.push_back(std::move(t));
            if (m_impl->threads.empty())
                break;
            // A worker that is running a task cannot be joined by id from here without
            // taking it out of the map; take one and join it (it retires itself, so wait on
            // its exit by joining the thread object moved out of the map).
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
