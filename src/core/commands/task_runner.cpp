#include "core/commands/task_runner.h"

#include <algorithm>

namespace tervak::commands {

ThreadTaskRunner::~ThreadTaskRunner() { wait_idle(); }

void ThreadTaskRunner::run(std::function<void()> task)
{
    std::unique_lock lock(m_mutex);
    join_finished_locked(lock);
    m_threads.emplace_back([this, task = std::move(task)] {
        task();
        std::lock_guard finished(m_mutex);
        m_finished.push_back(std::this_thread::get_id());
        m_idle.notify_all();
    });
}

void ThreadTaskRunner::wait_idle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_finished.size() == m_threads.size(); });
    join_finished_locked(lock);
}

// Finished threads are joined on the next start, so a launcher that runs for
// days keeps no more threads than commands in flight.
void ThreadTaskRunner::join_finished_locked(std::unique_lock<std::mutex>& lock)
{
    std::list<std::thread> done;
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if (std::ranges::find(m_finished, it->get_id()) != m_finished.end()) {
            auto next = std::next(it);
            done.splice(done.end(), m_threads, it);
            it = next;
        } else {
            ++it;
        }
    }
    std::erase_if(m_finished, [&](auto id) {
        return std::ranges::none_of(m_threads, [&](auto const& t) { return t.get_id() == id; });
    });
    lock.unlock();
    for (auto& thread : done)
        thread.join();
    lock.lock();
}

} // namespace tervak::commands
