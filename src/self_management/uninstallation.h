#pragma once

#include "account/account_context.h"
#include "base/result.h"
#include "platform/process.h"
#include "self_management/removal_helper.h"

#include <filesystem>
#include <optional>

// Removing the launcher and the game: what goes at once on the player's
// confirmation, and the helper that deletes the install folder afterwards.
namespace tervak::self_management {

// The folder an uninstallation of the launcher running as `running` removes:
// its folder, when that is the install folder of the registered installation
// and `running` its "Tervak.exe", the folder is named "Tervak" in any ASCII
// case, and it is not the home folder. A folder the player merely saved the
// launcher in is never removed. Fails with "Refusing to remove a root
// directory" for an executable in a root (or without a folder) and with
// "Refusing to remove a folder that is not the launcher's install folder"
// otherwise.
Result<std::filesystem::path> removable_install_folder(std::filesystem::path const& running,
    platform::ProcessRunner& processes = platform::system_process_runner());

// removable_install_folder of the running launcher, none when it refuses or
// the launcher's path is unknown; what the page names as the folder that goes.
std::optional<std::filesystem::path> launcher_removal_folder(
    platform::ProcessRunner& processes = platform::system_process_runner());

struct UninstallServices {
    account::AccountContext& account;
    ProgramImage helper = embedded_removal_helper_image();
    platform::ProcessRunner* processes = &platform::system_process_runner();
};

// On a requested uninstallation: checks the folder with
// removable_install_folder, then removes the autostart value (whatever the
// outcome), the desktop shortcut, the legacy token files and the legacy data
// folder (failures passed over), starts the removal helper, which deletes the
// checked install folder and the installed-programs entry once this process
// has ended, and sends "LauncherUninstallFinished" to the analytics. Fails
// with "Uninstall was not requested", "Unable to determine launcher path: "
// or "Unable to remove game folder: " followed by the cause, or
// removable_install_folder's text; nothing is touched when the folder is
// refused or cannot be looked at.
Result<void> confirm_uninstall(UninstallServices const& services);

} // namespace tervak::self_management
