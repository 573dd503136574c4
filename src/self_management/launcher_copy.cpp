#include "self_management/launcher_copy.h"

#include "core/same_path.h"
#include "platform/executable_path.h"
#include "platform/file_system.h"
#include "self_management/embedded_updater.h"

namespace tervak::self_management {

Result<std::filesystem::path> install_launcher_into_game_folder(std::filesystem::path const& install_dir)
{
    auto const running
        = TRY_WITH_PREFIX("Unable to determine launcher path: ", platform::current_executable_path());
    auto const copy = install_dir / "Tervak.exe";
    if (!core::is_same_path(running, copy))
        TRY_WITH_PREFIX("Unable to copy launcher into game folder: ",
            platform::system_file_system().copy_file(running, copy));
    // The installed copy updates itself through the updater in its own data folder.
    TRY(extract_embedded_updater(install_dir / "launcher"));
    return copy;
}

} // namespace tervak::self_management
