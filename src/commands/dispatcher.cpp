/*
 * Finds the command by name, then runs its wrapper on the calling thread or as a task, according
 * to its kind.
 */
#include "commands/dispatcher.h"

#include <string>

namespace tervak::commands {

DispatchOutcome dispatch_command(CommandTable const& table, Invocation invocation, TaskRunner& runner)
{
    auto const* command = table.find(invocation.name);
    if (!command)
        return DispatchOutcome::Declined;
    if (command->kind != CommandKind::Long) {
        invocation.answer(command->wrapper(invocation.arguments));
        return DispatchOutcome::Handled;
    }
    // Copied before the invocation moves into the task, so that a failed start can still be
    // answered.
    auto answer = invocation.answer;
    // The task keeps a bare pointer into the table, which must outlive it.
    auto started = runner.run([command, invocation = std::move(invocation)] {
        invocation.answer(command->wrapper(invocation.arguments));
    });
    // Every handled invocation is answered once, also when its task never ran.
    if (!started)
        answer(failure("Unable to start command " + std::string(command->name) + ": " + started.error()));
    return DispatchOutcome::Handled;
}

} // namespace tervak::commands
