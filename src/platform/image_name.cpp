/*
 * Finds a program's bare file name in the target of its executable link and, when that gives none,
 * in the first argument of its command line.
 */
#include "platform/running_processes.h"

namespace tervak::platform {

namespace {

std::string_view file_name_of(std::string_view path)
{
    auto const slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::optional<std::string> image_name_from(
    std::optional<std::string_view> exe_target, std::string_view cmdline)
{
    if (exe_target && !exe_target->empty()) {
        std::string_view target = *exe_target;
        static constexpr std::string_view deleted_mark = " (deleted)";
        // The mark goes before the folders do: "/opt/a/b (deleted)" gives "b".
        if (target.ends_with(deleted_mark))
            target.remove_suffix(deleted_mark.size());
        if (auto name = file_name_of(target); !name.empty())
            return std::string(name);
    }
    // Without a NUL, find answers npos and the whole text counts as the first argument.
    std::string_view const first_argument = cmdline.substr(0, cmdline.find('\0'));
    if (auto name = file_name_of(first_argument); !name.empty())
        return std::string(name);
    return std::nullopt;
}

} // namespace tervak::platform
