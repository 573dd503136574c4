#pragma once

#include <string_view>

namespace tervak::core {

// The launcher's own version, set once in the build: the update check and
// install, the installed-programs entry, the hand-over, the application
// context and the manifests' requirement all compare this one text.
inline constexpr std::string_view launcher_version = TERVAK_LAUNCHER_VERSION;

} // namespace tervak::core
