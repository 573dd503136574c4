#include "self_management/hand_over.h"

#include "core/same_path.h"
#include "core/version_compare.h"
#include "platform/executable_path.h"
#include "platform/program_version.h"
#include "self_management/installed_programs_entry.h"
#include "self_management/launcher_copy.h"
#include "self_management/launcher_identity.h"
#include "self_management/uninstall_request.h"

namespace tervak::self_management {

namespace {

// The entry says how old the copy is, and so does the copy's own file where
// it can be read: an update that did not rewrite the entry (an older
// launcher's, an MSI package's) must not let an older launcher replace a
// newer copy.
bool is_older(SystemLauncherInstallation const& registered)
{
    if (!core::compare_versions(registered.version, launcher_version))
        return false;
    auto const file_version = platform::read_program_version(registered.launcher_path);
    return !file_version || core::compare_versions(*file_version, launcher_version);
}

} // namespace

Result<bool> hand_over_to_registered_installation(SuccessorStart const& start)
{
    if (is_uninstall_requested())
        return false;
    auto& processes = *start.processes;
    auto const registered = read_registered_installation(processes);
    if (!registered)
        return false;
    auto const running
        = TRY_WITH_PREFIX("Unable to determine launcher path: ", platform::current_executable_path());
    std::filesystem::path const installed(registered->launcher_path);
    if (core::is_same_path(running, installed) || !is_older(*registered))
        return false;

    TRY_WITH_PREFIX("Unable to update the installed launcher: ", write_launcher_copy(installed));
    std::filesystem::path const install_dir(registered->install_dir);
    TRY(register_uninstall_entry(install_dir, installed, processes));
    TRY_WITH_PREFIX("Unable to start the updated launcher: ", start_successor(installed, install_dir, start));
    return true;
}

} // namespace tervak::self_management
