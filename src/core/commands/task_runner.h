#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace tervak::commands {

// Where long commands run. The real runner gives each task a thread of its
// own and waits for all of them when it is destroyed, so no task outlives the
// objects it was given.
class TaskRunner {
public:
    virtual ~TaskRunner() = default;
    virtual void run(std::function<void()> task) = 0;
};

class ThreadTaskRunner final : public TaskRunner {
public:
    ThreadTaskRunner() = default;
    ThreadTaskRunner(ThreadTaskRunner const&) = delete;
    ThreadTaskRunner& operator=(ThreadTaskRunner const&) = delete;
    ~ThreadTaskRunner() override;

    void run(std::function<void()> task) override;
    // Blocks until every task started so far has ended.
    void wait_idle();

private:
    void join_finished_locked(std::unique_lock<std::mutex>& lock);

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::list<std::thread> m_threads;
    std::vector<std::thread::id> m_finished;
};

} // namespace tervak::commands
