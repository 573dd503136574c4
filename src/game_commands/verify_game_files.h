#pragma once

#include "base/result.h"
#include "game_commands/game_command_context.h"

namespace tervak::game_commands {

// Repairs the installed game against its installed manifest: every file is
// hashed before it is kept, missing or damaged ones are downloaded again,
// and the staged tree is verified and committed. Refuses while the game
// runs ("Закройте игру перед проверкой файлов"), while a cancelled download
// is cleaned up ("Дождитесь завершения очистки предыдущей загрузки"), while
// another game-file command runs, without an installation ("Игра ещё не
// установлена"), for the local debug-QA source and without an installed
// manifest.
Result<LauncherStateAnswer> verify_game_files(GameCommandContext const& context);

} // namespace tervak::game_commands
