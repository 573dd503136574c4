#include "self_management/post_update_confirmation.h"

#include "platform/current_process.h"
#include "platform/executable_path.h"
#include "platform/file_system.h"
#include "self_management/updater/update_paths.h"

#include <algorithm>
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

void confirm_post_update_start(
    std::span<std::string const> arguments, std::filesystem::path const& executable)
{
    auto const marker = requested_marker(arguments);
    if (!marker || !executable.has_parent_path())
        return;
    // Whatever a command line names, the launcher writes only into its own data folder.
    auto const data_dir = executable.parent_path() / "launcher";
    auto const marker_folder = lexical_parent(*marker);
    if (!marker_folder || !is_same_path_lexically(*marker_folder, data_dir))
        return;
    auto const temporary = replace_extension(*marker, "part");
    auto& files = platform::system_file_system();
    if (!files.write_file(temporary, "confirmed", platform::Durability::synced))
        return;
    (void)files.rename(temporary, *marker);
}

void confirm_post_update_start()
{
    auto const executable = platform::current_executable_path();
    if (!executable)
        return;
    auto const arguments = platform::current_process_arguments();
    confirm_post_update_start(arguments, *executable);
}

} // namespace tervak::self_management
