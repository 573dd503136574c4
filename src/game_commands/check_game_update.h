#pragma once

#include "base/result.h"
#include "game/game_manifest.h"
#include "game_commands/game_command_context.h"

namespace tervak::game_commands {

// Whether the source publishes a game the installed one should update to,
// by the game-version order, else by the version names and the manifests.
// Changes nothing and starts no download. Answers {false, none} at once
// without an installed version (or, in debug-QA mode, with update checks
// off); fails with the texts of the state, the source's address, the
// manifest fetch and the installed manifest.
Result<game::GameUpdateStatus> check_game_update(GameCommandContext const& context);

} // namespace tervak::game_commands
