#include "self_management/launcher_copy.h"

#include "base/utf8_validation.h"
#include "core/same_path.h"
#include "platform/current_process.h"
#include "platform/executable_path.h"
#include "platform/file_operations.h"
#include "platform/file_system.h"
#include "self_management/embedded_updater.h"

#include <cerrno>
#include <string>
#include <string_view>

namespace tervak::self_management {

namespace {

std::string refusal(std::filesystem::path const& path, std::string_view what, int code)
{
    return base::to_utf8_lossy(path.native()) + " " + std::string(what) + " (os error " + std::to_string(code)
        + ")";
}

// The launcher writes a program into the folder and runs it from there: a
// link would send the bytes wherever it points, and another user's folder or
// file is theirs to change under the program.
Result<void> check_own_place(platform::FileSystem& files, std::filesystem::path const& path)
{
    auto const status = TRY(files.status(path, platform::LinkHandling::no_follow));
    if (status.type == platform::FileType::symlink)
        return failure(refusal(path, "is a symbolic link", ELOOP));
    if (status.type != platform::FileType::not_found && !status.owned_by_user)
        return failure(refusal(path, "belongs to another user", EPERM));
    return {};
}

} // namespace

Result<void> write_launcher_copy(std::filesystem::path const& target)
{
    auto& files = platform::system_file_system();
    auto const folder = target.parent_path();
    TRY(check_own_place(files, folder));
    TRY(check_own_place(files, target));
    auto const image = TRY(platform::current_executable_image());
    auto const temporary = folder / ("Tervak." + std::to_string(platform::current_process_id()) + ".part");
    auto copied = platform::replace_with_program_copy(files, image, target, temporary);
    if (!copied)
        return failure(copied.error().text);
    return {};
}

Result<std::filesystem::path> install_launcher_into_game_folder(std::filesystem::path const& install_dir)
{
    auto const running
        = TRY_WITH_PREFIX("Unable to determine launcher path: ", platform::current_executable_path());
    auto const copy = install_dir / "Tervak.exe";
    if (!core::is_same_path(running, copy))
        TRY_WITH_PREFIX("Unable to copy launcher into game folder: ", write_launcher_copy(copy));
    // The installed copy updates itself through the updater in its own data folder.
    TRY_WITH_PREFIX("Unable to copy launcher into game folder: ",
        check_own_place(platform::system_file_system(), install_dir / "launcher"));
    TRY(extract_embedded_updater(install_dir / "launcher"));
    return copy;
}

} // namespace tervak::self_management
