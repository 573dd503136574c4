#pragma once

#include "base/result.h"

#include <filesystem>

namespace tervak::platform {

// Lets the file's owner run it (u+x), which every program the launcher
// downloads needs before it can be started; the other permission bits stay as
// they are, and a file its owner may already run is left untouched. Links are
// followed. Fails with "<message> (os error N)".
Result<void> allow_owner_to_execute(std::filesystem::path const& path);

// Gives a program the launcher writes for itself (a downloaded new launcher,
// the updater) the mode of an installed program, 0755, whatever mode the
// folder's defaults gave it. Links are followed. Fails with "<message> (os
// error N)".
Result<void> make_program_file(std::filesystem::path const& path);

} // namespace tervak::platform
