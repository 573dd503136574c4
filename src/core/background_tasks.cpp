/*
 * Runs each task on its own thread and joins it after it ends. A thread's last act is to add its
 * id to m_finished, so equal sizes of m_finished and m_threads mean that nothing is running. The
 * mutex guards both lists and m_stopping.
 */
#include "core/background_tasks.h"

#include <algorithm>
#include <system_error>

namespace tervak::core {

BackgroundTasks::~BackgroundTasks()
{
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    for (auto& thread : m_threads)
        thread.request_stop();
    // Waiting releases the mutex, which the ending tasks need to report themselves.
    m_task_ended.wait(lock, [this] { return m_finished.size() == m_threads.size(); });
    join_finished(lock);
}

Result<void> BackgroundTasks::start(Task task)
{
    std::unique_lock lock(m_mutex);
    if (m_stopping)
        return failure("the launcher is shutting down");
    join_finished(lock);
    try {
        // The new thread cannot report its end before start() lets go of the mutex, so its entry
        // is in m_threads first. A task must not throw: that would end the process.
        m_threads.emplace_back([this, task = std::move(task)](std::stop_token stop) {
            task(stop);
            std::lock_guard ended(m_mutex);
            m_finished.push_back(std::this_thread::get_id());
            m_task_ended.notify_all();
        });
    } catch (std::system_error const& error) {
        return failure(error.what());
    }
    return {};
}

void BackgroundTasks::wait_idle()
{
    std::unique_lock lock(m_mutex);
    m_task_ended.wait(lock, [this] { return m_finished.size() == m_threads.size(); });
    join_finished(lock);
}

bool BackgroundTasks::wait_idle_until(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    bool const idle
        = m_task_ended.wait_until(lock, deadline, [this] { return m_finished.size() == m_threads.size(); });
    // After a timeout too, the ended threads are joined; the others keep running.
    join_finished(lock);
    return idle;
}

// A launcher that runs for days keeps no more threads than tasks in flight.
void BackgroundTasks::join_finished(std::unique_lock<std::mutex>& lock)
{
    std::list<std::jthread> ended;
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        auto const next = std::next(it);
        if (std::ranges::find(m_finished, it->get_id()) != m_finished.end())
            ended.splice(ended.end(), m_threads, it);
        it = next;
    }
    // Both lists shrink by the same threads, which keeps the size comparison true.
    std::erase_if(m_finished, [&](std::thread::id id) {
        return std::ranges::any_of(ended, [&](std::jthread const& thread) { return thread.get_id() == id; });
    });
    lock.unlock();
    for (auto& thread : ended)
        thread.join();
    lock.lock();
}

} // namespace tervak::core
