#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string_view>

// A shortcut on the user's desktop. On Linux a launcher file
// "<name>.desktop" in the XDG desktop folder.
namespace tervak::platform {

// The desktop folder: XDG_DESKTOP_DIR of $XDG_CONFIG_HOME/user-dirs.dirs,
// else $HOME/Desktop; none without HOME.
std::optional<std::filesystem::path> user_desktop_dir();

// Where the shortcut called `name` lies. Fails with "No such file or
// directory (os error 2)" without a desktop folder.
Result<std::filesystem::path> desktop_shortcut_path(std::string_view name);

// Creates or replaces (atomically) the shortcut called `name` that starts
// `target` with its folder as the working folder. The file may be executed
// (0755), which desktops ask of a launcher on the desktop. Fails with
// "<message> (os error N)", or the desktop entry's text for a target that no
// desktop entry can start (a line break in the path).
Result<void> write_desktop_shortcut(std::string_view name, std::filesystem::path const& target);

} // namespace tervak::platform
