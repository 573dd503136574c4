#pragma once

#include "game_commands/game_manifest_fetch.h"

#include <string_view>

// How the launcher names itself to the desktop.
namespace tervak::self_management {

// The game title, shown as the launcher's name.
inline constexpr std::string_view game_title = "Орвилия";

inline constexpr std::string_view launcher_version = game_commands::builtin_launcher_version;

// The maker's name in the installed-programs entry, a setting of the build.
inline constexpr std::string_view publisher_name = TERVAK_PUBLISHER_NAME;

} // namespace tervak::self_management
