/*
 * Decides whether the running executable's folder may be deleted, clears what lies outside it and
 * hands the deletion to a helper process. confirm_uninstall makes its checks first, in the order
 * request, launcher path, folder, folder identity, and a failure in them returns before anything
 * has changed. Only then do the autostart value and the traces go, and the helper starts with the
 * identity taken earlier. launcher_removal_folder runs the same folder check without removing
 * anything.
 */
#include "self_management/uninstallation.h"

#include "account/tracker_event.h"
#include "base/ascii_case.h"
#include "core/data_folder.h"
#include "core/same_path.h"
#include "platform/desktop_shortcut.h"
#include "platform/executable_path.h"
#include "platform/file_system.h"
#include "platform/held_folder.h"
#include "platform/os_error.h"
#include "platform/user_folders.h"
#include "self_management/installed_programs_entry.h"
#include "self_management/launch_at_startup.h"
#include "self_management/launcher_identity.h"
#include "self_management/uninstall_request.h"
#include "self_management/uninstaller/installation_removal.h"

#include <cerrno>

namespace tervak::self_management {

namespace {

bool is_registered_launcher(std::filesystem::path const& running, std::filesystem::path const& folder,
    platform::ProcessRunner& processes)
{
    // Both paths must match the registration: the right folder with another executable in it is
    // refused, and so is the right executable with a different recorded folder.
    auto const registered = read_registered_installation(processes);
    return registered && core::is_same_path(running, registered->launcher_path)
        && core::is_same_path(folder, registered->install_dir);
}

bool is_home(std::filesystem::path const& folder)
{
    // An unknown home folder counts as no match, which leaves the decision to the other checks.
    auto const home = platform::home_dir();
    return home && core::is_same_path(folder, *home);
}

// What the launcher leaves outside its install folder, and the token files
// of older releases; none of it may stop the removal.
void remove_traces(std::filesystem::path const& folder)
{
    auto& files = platform::system_file_system();
    if (auto const shortcut = platform::desktop_shortcut_path(game_title))
        (void)files.remove_file(*shortcut);
    (void)files.remove_file(folder / "launcher" / "auth-token");
    (void)files.remove_file(folder / "auth-token");
    core::remove_legacy_app_data();
}

// The identity the removal helper holds the folder to: the folder that was
// checked is the one removed, whatever is at its path by then.
Result<platform::FileIdentity> checked_folder_identity(std::filesystem::path const& folder)
{
    auto const held = TRY(platform::HeldFolder::open(folder));
    // An open that succeeds without a folder means nothing is at the path; it becomes an ordinary
    // error so that the caller stops.
    if (!held)
        return failure(platform::os_error_text(ENOENT));
    return held->identity();
}

} // namespace

Result<std::filesystem::path> removable_install_folder(
    std::filesystem::path const& running, platform::ProcessRunner& processes)
{
    auto const folder = running.parent_path();
    // For "/Tervak.exe" the parent is "/", which has no relative path; for a bare "Tervak.exe" it
    // is empty.
    if (folder.empty() || !folder.has_relative_path())
        return failure("Refusing to remove a root directory");
    // The registration is read last, so a wrong name or the home folder is refused without using
    // the process runner.
    if (!base::equal_ignoring_ascii_case(folder.filename().string(), "tervak") || is_home(folder)
        || !is_registered_launcher(running, folder, processes))
        return failure(std::string(not_install_folder_text));
    return folder;
}

std::optional<std::filesystem::path> launcher_removal_folder(platform::ProcessRunner& processes)
{
    auto const running = platform::current_executable_path();
    if (!running)
        return std::nullopt;
    auto folder = removable_install_folder(*running, processes);
    if (!folder)
        return std::nullopt;
    return *std::move(folder);
}

Result<void> confirm_uninstall(UninstallServices const& services)
{
    if (!is_uninstall_requested())
        return failure("Uninstall was not requested");
    auto const running
        = TRY_WITH_PREFIX("Unable to determine launcher path: ", platform::current_executable_path());
    // Refused, nothing changes: a downloaded copy must not take away the
    // installed launcher's autostart value.
    auto const folder = TRY(removable_install_folder(running, *services.processes));
    // Taken before the first change, so a folder that cannot be opened leaves autostart and
    // shortcut in place.
    auto const identity = TRY_WITH_PREFIX("Unable to remove game folder: ", checked_folder_identity(folder));
    (void)apply_launch_at_startup(false);
    remove_traces(folder);
    // When the helper cannot start, this returns before the event is sent, and what was cleared
    // above stays cleared.
    TRY_WITH_PREFIX("Unable to remove game folder: ",
        start_removal_helper(folder, identity, services.helper, *services.processes));
    account::send_tracker_event(services.account, "LauncherUninstallFinished");
    return {};
}

} // namespace tervak::self_management
