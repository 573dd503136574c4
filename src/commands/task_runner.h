#pragma once

#include "base/result.h"
#include "core/background_tasks.h"

#include <chrono>
#include <functional>

namespace tervak::commands {

// Where long commands run. The real runner gives each task a thread of its
// own and waits for all of them when it is destroyed, so no task outlives the
// objects it was given.
class TaskRunner {
public:
    virtual ~TaskRunner() = default;
    // Fails with the system's reason when the task cannot be started; it is
    // then not run.
    virtual Result<void> run(std::function<void()> task) = 0;
};

class ThreadTaskRunner final : public TaskRunner {
public:
    Result<void> run(std::function<void()> task) override;

    // Blocks until every task started so far has ended.
    void wait_idle() { m_tasks.wait_idle(); }
    // The same, giving up at `deadline`; true when every task had ended.
    bool wait_idle_until(std::chrono::steady_clock::time_point deadline)
    {
        return m_tasks.wait_idle_until(deadline);
    }

private:
    core::BackgroundTasks m_tasks;
};

} // namespace tervak::commands
