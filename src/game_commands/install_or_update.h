#pragma once

#include "base/result.h"
#include "game_commands/game_command_context.h"

// The main button: installs the selected source's game, or updates it, and
// answers with the launcher state.
namespace tervak::game_commands {

// Refuses without a sign-in ("Необходима авторизация"), while a cancelled
// download is being cleaned up, and while another game-file command runs;
// answers at once for the local debug-QA source, a downgrade and an
// installation that already is the target. Otherwise every other text is the
// failing step's, unchanged.
Result<LauncherStateAnswer> install_or_update(GameCommandContext const& context);

} // namespace tervak::game_commands
