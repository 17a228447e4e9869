/*
 * submit starts workers lazily, one whenever queued tasks outnumber idle workers, up to the limit.
 * Each worker loops under the shared mutex and counts itself idle while it waits. The destructor
 * sets the stop flag and joins every thread.
 */
#include "shell/bridge/task_pool.h"

#include <sys/resource.h>
#include <unistd.h>

namespace vistaloom {

TaskPool::TaskPool(size_t max_threads, int nice) : m_max_threads(max_threads), m_nice(nice) {}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

void TaskPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(task));
        // With 2 idle workers and 3 queued tasks a third thread starts; with 3 idle workers it
        // does not.
        if (m_idle < m_queue.size() && m_threads.size() < m_max_threads) {
            m_threads.emplace_back([this] {
                if (m_nice > 0) {
                    // Best effort: a thread left at the process's priority still does its work.
                    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), m_nice);
                }
                work();
            });
        }
    }
    m_ready.notify_one();
}

bool TaskPool::wait_until_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_went_idle.wait_for(lock, limit,
                                [this] { return m_queue.empty() && m_idle == m_threads.size(); });
}

void TaskPool::work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_went_idle.notify_all();
        m_ready.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        --m_idle;
        // Stopping ends a worker only once the queue is empty, so tasks queued before destruction
        // still run.
        if (m_queue.empty()) {
            return; // stopping
        }
        auto task = std::move(m_queue.front());
        m_queue.pop_front();
        // The lock is released while the task runs, so other workers and submit are not held up.
        lock.unlock();
        task();
        lock.lock();
    }
}

} // namespace vistaloom
