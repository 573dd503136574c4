#include "self_management/hand_over.h"

#include "core/same_path.h"
#include "core/version_compare.h"
#include "platform/executable_path.h"
#include "platform/file_system.h"
#include "self_management/installed_programs_entry.h"
#include "self_management/launcher_identity.h"
#include "self_management/uninstall_request.h"

namespace tervak::self_management {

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
    if (core::is_same_path(running, installed)
        || !core::compare_versions(registered->version, launcher_version))
        return false;

    TRY_WITH_PREFIX("Unable to update the installed launcher: ",
        platform::system_file_system().copy_file(running, installed));
    std::filesystem::path const install_dir(registered->install_dir);
    TRY(register_uninstall_entry(install_dir, installed, processes));
    TRY_WITH_PREFIX("Unable to start the updated launcher: ", start_successor(installed, install_dir, start));
    return true;
}

} // namespace tervak::self_management
