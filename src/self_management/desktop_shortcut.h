#pragma once

#include "base/result.h"

#include <filesystem>

namespace tervak::self_management {

// Puts the shortcut "Орвилия" to `launcher` on the player's desktop (working
// folder: the launcher's folder), replacing one of that name. Fails with
// "Unable to create desktop shortcut: " followed by the cause.
Result<void> create_desktop_shortcut(std::filesystem::path const& launcher);

} // namespace tervak::self_management
