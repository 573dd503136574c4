#pragma once

#include "base/result.h"
#include "platform/file_system.h"

#include <filesystem>

namespace tervak::core {

// The launcher keeps its files in the folder "launcher" beside its executable.
// Nothing here is cached (each call asks the system for the executable's path
// again) and no path operation creates a folder.

// The folder of the running executable. Fails with
// "Unable to determine launcher path: <message> (os error N)" or
// "Unable to determine launcher folder".
Result<std::filesystem::path> launcher_exe_dir();

// launcher_exe_dir joined with "launcher"; fails as launcher_exe_dir.
Result<std::filesystem::path> launcher_data_dir();

// The data folder joined with "state.json", "installed-game-manifest.json" and
// "game-update-transaction.json"; each fails as launcher_exe_dir.
Result<std::filesystem::path> state_file_path();
Result<std::filesystem::path> installed_manifest_path();
Result<std::filesystem::path> update_transaction_path();

// Moves what older releases kept beside the executable ("state.json",
// "downloads", "webview", "launcher-config.json") into the data folder, each
// name only when it is recognisably the launcher's (is_own_legacy_entry) and
// not already there. Creates the data folder only when there is something to
// move. Fails with launcher_exe_dir's text,
// "Unable to create launcher data folder: <error>" or
// "Unable to move launcher data: <error>"; names moved before a failure stay moved.
Result<void> migrate_launcher_data(platform::FileSystem& files = platform::system_file_system());

// Removes the web view's default per-user folder "ru.tervak.launcher" from the
// user data folder and its twin from the user cache folder. Never fails: a
// missing folder or an error is passed over in silence.
void remove_legacy_app_data(platform::FileSystem& files = platform::system_file_system());

} // namespace tervak::core
