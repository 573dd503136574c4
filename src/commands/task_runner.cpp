#include "commands/task_runner.h"

namespace tervak::commands {

Result<void> ThreadTaskRunner::run(std::function<void()> task)
{
    // Long commands run to their end: the stop asked for at destruction only
    // matters to tasks that look at it, and the runner joins them either way.
    return m_tasks.start([task = std::move(task)](std::stop_token) { task(); });
}

} // namespace tervak::commands
