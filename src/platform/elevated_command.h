#pragma once

#include "platform/process.h"

#include <filesystem>
#include <string_view>

namespace tervak::platform {

// The variable through which the elevated command learns the installer's
// path, so the path is never part of a command text that something parses.
inline constexpr std::string_view installer_path_variable = "TERVAK_INSTALLER_PATH";

// The command that runs the installer at `installer` with administrator
// rights and its quiet switch "/Q", and ends when the installer ends: its exit
// code is the installer's. The installer's path is never part of a command
// text; `installer_path_variable` is set to it for that child alone. It runs without a
// console, in a session of its own, so the installer may go on when the
// launcher stops waiting for it.
ProcessSpec elevated_installer_command(std::filesystem::path const& installer);

} // namespace tervak::platform
