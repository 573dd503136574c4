#pragma once

#include "base/result.h"

#include <filesystem>

namespace tervak::self_management {

// Copies the running launcher into `install_dir` as "Tervak.exe" (unless it
// already runs from there), makes sure the updater is in the copy's data
// folder "launcher", and answers the copy's path. Fails with "Unable to
// determine launcher path: " or "Unable to copy launcher into game folder: "
// followed by the cause, or extract_embedded_updater's text.
Result<std::filesystem::path> install_launcher_into_game_folder(std::filesystem::path const& install_dir);

} // namespace tervak::self_management
