#pragma once

#include "base/result.h"
#include "platform/file_system.h"
#include "platform/held_folder.h"
#include "platform/parent_process.h"
#include "platform/registry.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

// The removal helper's work: once the launcher that started it has ended, the
// launcher's install folder goes, and with it the installed-programs entry.
namespace tervak::self_management {

// How the launcher tells the helper what to wait for and what to remove.
inline constexpr std::string_view uninstall_pid_variable = "TERVAK_UNINSTALL_PID";
inline constexpr std::string_view uninstall_path_variable = "TERVAK_UNINSTALL_PATH";
// The identity of the folder the launcher checked, as folder_identity_text writes it.
inline constexpr std::string_view uninstall_folder_id_variable = "TERVAK_UNINSTALL_FOLDER_ID";

// The installed-programs entry, below HKEY_CURRENT_USER.
inline constexpr std::string_view uninstall_registry_key
    = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TervakLauncher";

// What an install folder holds, whatever else it does: the launcher.
inline constexpr std::string_view installed_launcher_name = "Tervak.exe";

inline constexpr std::string_view not_install_folder_text
    = "Refusing to remove a folder that is not the launcher's install folder";

struct RemovalRequest {
    int launcher_id = 0;
    std::filesystem::path install_dir;
    // The folder the launcher checked: nothing else is removed at that path.
    platform::FileIdentity install_dir_identity;
};

// "<device>:<inode>" in decimal, the text of TERVAK_UNINSTALL_FOLDER_ID.
std::string folder_identity_text(platform::FileIdentity identity);

// The request in TERVAK_UNINSTALL_PID, TERVAK_UNINSTALL_PATH and
// TERVAK_UNINSTALL_FOLDER_ID. Fails with "TERVAK_UNINSTALL_PID holds no
// process id", "TERVAK_UNINSTALL_FOLDER_ID holds no folder identity", or
// not_install_folder_text for a path that is not absolute or whose last name
// is not "Tervak" in any ASCII case, the only folders the launcher ever asks
// to remove.
Result<RemovalRequest> removal_request_from_environment();

// Writes one line of the helper's log on its standard error, which the
// launcher hands on from its own.
void log_to_standard_error(std::string const& line);

struct RemovalServices {
    platform::Registry* registry = &platform::current_user_registry();
    std::function<Result<void>(int launcher_id)> wait_for_launcher = platform::wait_for_parent_exit;
    std::function<void(std::chrono::milliseconds)> sleep
        = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    // One attempt at removing the install folder, held open since it was
    // looked at; its launcher goes last.
    std::function<Result<platform::FolderRemoval>(platform::HeldFolder& folder)> remove_folder
        = [](platform::HeldFolder& folder) { return folder.remove(std::string(installed_launcher_name)); };
    // The helper's log: one line for each thing it left.
    std::function<void(std::string const& line)> log = log_to_standard_error;
    int attempts = 120;
};

// Waits for the launcher to end, however long it runs. Then it looks at the
// install folder's path and refuses, with not_install_folder_text, when that
// is no longer the folder the launcher checked, when it is the home folder
// or when it holds no "Tervak.exe"; it removes nothing then and the entry
// stays. Otherwise it removes the folder with everything in it, through a
// descriptor of the folder it looked at (links removed, never followed; the
// player's read-only folders made writable first), up to `attempts` times a
// second apart while something keeps it, looking again before each attempt.
// Each attempt goes on past what it cannot remove and takes the rest;
// "Tervak.exe" goes only once nothing else is left, so that the entry's
// uninstall action still starts it for another try. What other file systems
// mount inside the folder is never entered: such a mount is left with what it
// holds and does not keep the helper trying. Once the helper is done, one
// "Left <path>: <cause>" line each names what stayed: a mount ("another file
// system is mounted there"), an entry it could not remove (the error's text)
// and the launcher kept for another try. Once the folder is gone, or only
// such mounts keep it, the installed-programs key goes too (its desktop
// entries with it); a folder that outlasts every attempt keeps the entry, so
// that the player can try again. Fails with "Unable to remove <folder>:
// <cause>" then or when the folder cannot be looked at, with the refusal, or
// with the wait's text.
Result<void> remove_launcher_installation(
    RemovalRequest const& request, RemovalServices const& services = {});

// Removes the helper's own file and its folder when that is left empty.
// Failures are passed over: the folder is a private temporary one.
void remove_own_program(
    std::filesystem::path const& program, platform::FileSystem& files = platform::system_file_system());

} // namespace tervak::self_management
