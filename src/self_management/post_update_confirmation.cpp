#include "self_management/post_update_confirmation.h"

#include "core/same_path.h"
#include "platform/current_process.h"
#include "platform/executable_path.h"
#include "platform/file_system.h"
#include "self_management/installed_programs_entry.h"
#include "self_management/updater/update_paths.h"

#include <algorithm>
#include <iostream>
#include <optional>

namespace tervak::self_management {

namespace {

std::optional<std::filesystem::path> requested_marker(std::span<std::string const> arguments)
{
    auto const flag = std::ranges::find(arguments, std::string_view("--post-update"));
    if (flag == arguments.end())
        return std::nullopt;
    auto const position = static_cast<std::size_t>(flag - arguments.begin());
    if (position + 2 >= arguments.size() || arguments[position + 1] != "--confirmation")
        return std::nullopt;
    return std::filesystem::path(arguments[position + 2]);
}

} // namespace

bool confirm_post_update_start(
    std::span<std::string const> arguments, std::filesystem::path const& executable)
{
    auto const marker = requested_marker(arguments);
    if (!marker || !executable.has_parent_path())
        return false;
    // Whatever a command line names, the launcher writes only into its own data folder.
    auto const data_dir = executable.parent_path() / "launcher";
    auto const marker_folder = lexical_parent(*marker);
    if (!marker_folder || !is_same_path_lexically(*marker_folder, data_dir))
        return false;
    auto const temporary = replace_extension(*marker, "part");
    auto& files = platform::system_file_system();
    if (!files.write_file(temporary, "confirmed", platform::Durability::synced))
        return false;
    return files.rename(temporary, *marker).has_value();
}

void confirm_post_update_start()
{
    auto const executable = platform::current_executable_path();
    if (!executable)
        return;
    auto const arguments = platform::current_process_arguments();
    if (!confirm_post_update_start(arguments, *executable))
        return;
    // Only setup and the hand-over wrote the entry's version: written again,
    // the entry shows the version that runs, and a launcher older than this
    // one but newer than the entry cannot take its place where the hand-over
    // cannot read this file's own version.
    auto const registered = read_registered_installation();
    if (registered && core::is_same_path(registered->launcher_path, *executable)) {
        if (auto recorded = register_uninstall_entry(registered->install_dir, registered->launcher_path);
            !recorded)
            std::cerr << "Unable to record the updated launcher's version: " << recorded.error() << '\n';
    }
}

} // namespace tervak::self_management
