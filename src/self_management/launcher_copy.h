#pragma once

#include "base/result.h"

#include <filesystem>

namespace tervak::self_management {

// Puts a copy of the running launcher at `target` ("Tervak.exe" in an install
// folder) as a new file: written beside it, flushed and renamed over it, so
// that a crash or a full disk leaves the file that was there, a copy of it
// that runs keeps running, and a link planted at the name is replaced, not
// written through. The bytes are the running program's own image, never the
// file now at the path it was started from, which may have been replaced or
// removed since. Refuses (before anything is written) a folder or an
// existing target that is a symbolic link or belongs to another user: "<path>
// is a symbolic link (os error 40)", "<path> belongs to another user (os error
// 1)". Other failures are "<message> (os error N)".
Result<void> write_launcher_copy(std::filesystem::path const& target);

// Copies the running launcher into `install_dir` as "Tervak.exe" (unless it
// already runs from there), makes sure the updater is in the copy's data
// folder "launcher", and answers the copy's path. Fails with "Unable to
// determine launcher path: " or "Unable to copy launcher into game folder: "
// followed by the cause (write_launcher_copy's, or a data folder that is a
// link or another user's), or extract_embedded_updater's text.
Result<std::filesystem::path> install_launcher_into_game_folder(std::filesystem::path const& install_dir);

} // namespace tervak::self_management
