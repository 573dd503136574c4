#include "core/commands/dispatcher.h"

#include <memory>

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
    runner.run([command, invocation = std::move(invocation)] { invocation.answer(command->wrapper(invocation.arguments)); });
    return DispatchOutcome::Handled;
}

} // namespace tervak::commands
