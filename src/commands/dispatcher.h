#pragma once

#include "commands/command_table.h"
#include "commands/task_runner.h"

namespace tervak::commands {

enum class DispatchOutcome {
    Handled,
    // Not one of the 35 names: the framework answers the page itself.
    Declined,
};

// Routes one invocation: inline and short commands answer before this
// returns; long ones are handed to the runner and answer when they end.
DispatchOutcome dispatch_command(CommandTable const& table, Invocation invocation, TaskRunner& runner);

} // namespace tervak::commands
