#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vistaloom {

/// Runs command tasks off the main thread. A task may block for a long time (a native dialog waits for
/// the user), so the pool grows a thread whenever every worker is busy instead of queueing behind it.
class TaskPool {
public:
    /// `nice` above 0 runs the workers below the rest of the process's priority (Linux keeps a nice
    /// value per thread): work in the background then never takes the processor from the window.
    explicit TaskPool(size_t max_threads = 64, int nice = 0);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void submit(std::function<void()> task);

    /// Waits until no task is queued or running, for at most `limit`; answers whether that happened.
    bool wait_until_idle(std::chrono::milliseconds limit);

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_went_idle;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    size_t m_idle = 0;
    size_t m_max_threads;
    int m_nice;
    bool m_stopping = false;
};

} // namespace vistaloom
