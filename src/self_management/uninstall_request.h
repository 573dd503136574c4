#pragma once

#include <span>
#include <string>

namespace tervak::self_management {

// Whether the player asked to remove the launcher: a second start with
// "--uninstall" has set UNINSTALL_REQUESTED, or this process was started with
// it. Never fails.
bool is_uninstall_requested();

// Whether one argument is "--uninstall" as a whole.
bool arguments_request_uninstall(std::span<std::string const> arguments);

} // namespace tervak::self_management
