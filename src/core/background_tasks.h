#pragma once

#include "base/result.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace tervak::core {

// The runtime of the launcher's detached work: the long commands, the
// server-to-server posts, the opening of the browser. Each task runs on a thread of its own and its
// starter never waits for it; the owner does, at its end. Destroying the
// runtime asks every running task to stop (through its stop token) and joins
// it, so no task outlives what it was given, and a post that hangs on the
// network does not hold the exit for its whole time-out.
class BackgroundTasks {
public:
    using Task = std::function<void(std::stop_token)>;

    BackgroundTasks() = default;
    ~BackgroundTasks();
    BackgroundTasks(BackgroundTasks const&) = delete;
    BackgroundTasks& operator=(BackgroundTasks const&) = delete;

    // Starts the task and returns at once. Fails with the system's reason when
    // no thread can be started, or with "the launcher is shutting down" once
    // the runtime is being destroyed; the task is then not run.
    Result<void> start(Task task);

    // Blocks until every task started so far has ended.
    void wait_idle();
    // The same, giving up at `deadline`; true when every task had ended.
    bool wait_idle_until(std::chrono::steady_clock::time_point deadline);

private:
    // Joins the threads whose tasks have ended, outside the lock.
    void join_finished(std::unique_lock<std::mutex>& lock);

    std::mutex m_mutex;
    std::condition_variable m_task_ended;
    std::list<std::jthread> m_threads;
    std::vector<std::thread::id> m_finished;
    bool m_stopping = false;
};

} // namespace tervak::core
