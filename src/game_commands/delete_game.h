#pragma once

#include "base/result.h"
#include "game_commands/game_command_context.h"

namespace tervak::game_commands {

// Deletes the files the installed manifest lists, the folders they leave
// empty, the update area, the installed manifest and the transaction file,
// and records the game as not installed. Refuses while the game runs
// ("Закройте игру перед удалением"), while a cancelled download is cleaned
// up, while another game-file command runs, when nothing is installed ("Игра
// уже удалена"), for the local debug-QA source and without an installed
// manifest.
Result<LauncherStateAnswer> delete_game(GameCommandContext const& context);

} // namespace tervak::game_commands
