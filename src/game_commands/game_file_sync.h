#pragma once

#include "base/result.h"
#include "game/file_sync_run.h"
#include "game_commands/game_command_context.h"
#include "patches/patch_route.h"
#include "platform/file_system.h"

#include <filesystem>
#include <iostream>
#include <optional>

// The one road by which the game folder is brought to a target manifest:
// every file staged (patched, kept, linked or downloaded), every staged file
// read once more, then the update transaction swaps them in.
namespace tervak::game_commands {

// Recovers an unfinished transaction (through the file system of the
// context's downloads), reads the installed manifest into `run` and runs the
// patch-and-sync engine in the target's staging folder, which it also settles
// for `run`; on the patch route when `route` is given. The caller names the
// run's game folder, target, workflow, reuse and trust. A run that ends in the
// player's cancel sets game::DOWNLOAD_CLEANUP_RUNNING and removes the update
// area in the background (a cleanup that cannot be started writes "Failed to
// remove cancelled game download: Не удалось запустить очистку скачанных
// файлов: <error>" and clears the flag); one that ends because the launcher
// quits keeps the area, for the next start to resume from. Answers the
// engine's texts unchanged.
Result<void> sync_game_files(GameCommandContext const& context, game::FileSyncRun run,
    std::optional<patches::PatchRoute> const& route);

// Removes the update area of `staging_dir` (three attempts, 250 and 500 ms
// apart), writes "Failed to remove cancelled game download: Не удалось
// удалить незавершённую загрузку <update area>: <system error>" to
// `diagnostics` when that fails, and clears game::DOWNLOAD_CLEANUP_RUNNING last.
// Blocks; sync_game_files starts it as a task of its own, with the file system
// and the diagnostics stream of the run's downloads.
void remove_cancelled_download(std::filesystem::path const& staging_dir,
    platform::FileSystem& files = platform::system_file_system(), std::ostream& diagnostics = std::cerr);

} // namespace tervak::game_commands
