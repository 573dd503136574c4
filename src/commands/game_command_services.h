#pragma once

#include "commands/command_context.h"
#include "game/game_launch.h"
#include "game_commands/game_command_context.h"

// The game layer's commands take the application as seams; these fill them
// from the running launcher.
namespace tervak::commands {

game_commands::GameCommandContext game_command_context(CommandContext const& context);

game::LaunchServices launch_services(CommandContext const& context);

// The game folder of a state, as the install folder rules give it.
game::GameDirResolver game_dir_resolver();

} // namespace tervak::commands
