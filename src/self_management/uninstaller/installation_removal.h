#pragma once

#include "base/result.h"
#include "platform/file_system.h"
#include "platform/parent_process.h"
#include "platform/registry.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <thread>

// The removal helper's work: once the launcher that started it has ended, the
// launcher's install folder goes, and with it the installed-programs entry.
namespace tervak::self_management {

// How the launcher tells the helper what to wait for and what to remove.
inline constexpr std::string_view uninstall_pid_variable = "TERVAK_UNINSTALL_PID";
inline constexpr std::string_view uninstall_path_variable = "TERVAK_UNINSTALL_PATH";

// The installed-programs entry, below HKEY_CURRENT_USER.
inline constexpr std::string_view uninstall_registry_key
    = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TervakLauncher";

inline constexpr std::string_view not_install_folder_text
    = "Refusing to remove a folder that is not the launcher's install folder";

struct RemovalRequest {
    int launcher_id = 0;
    std::filesystem::path install_dir;
};

// The request in TERVAK_UNINSTALL_PID and TERVAK_UNINSTALL_PATH. Fails with
// "TERVAK_UNINSTALL_PID holds no process id" or not_install_folder_text for a
// path that is not absolute or whose last name is not "Tervak" in any ASCII
// case, the only folders the launcher ever asks to remove.
Result<RemovalRequest> removal_request_from_environment();

struct RemovalServices {
    platform::FileSystem* files = &platform::system_file_system();
    platform::Registry* registry = &platform::current_user_registry();
    std::function<Result<void>(int launcher_id)> wait_for_launcher = platform::wait_for_parent_exit;
    std::function<void(std::chrono::milliseconds)> sleep
        = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    int attempts = 120;
};

// Waits for the launcher to end, however long it runs; then removes the
// install folder with everything in it (links removed, never followed), up to
// `attempts` times a second apart while something keeps it. Once the folder
// is gone the installed-programs key goes too (its desktop entries with it);
// a folder that outlasts every attempt keeps the entry, so that the player can
// try again. Fails with "Unable to remove <folder>: <cause>" then, or with
// the wait's text.
Result<void> remove_launcher_installation(
    RemovalRequest const& request, RemovalServices const& services = {});

// Removes the helper's own file and its folder when that is left empty.
// Failures are passed over: the folder is a private temporary one.
void remove_own_program(
    std::filesystem::path const& program, platform::FileSystem& files = platform::system_file_system());

} // namespace tervak::self_management
