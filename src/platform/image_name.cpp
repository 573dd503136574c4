#include "platform/running_processes.h"

#include <array>

namespace tervak::platform {

namespace {

// The last component by either separator: a process that Wine runs shows its
// Windows path ("C:\windows\system32\wineboot.exe") where a native one shows
// its own.
std::string_view file_name_of(std::string_view path)
{
    auto const separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// Wine's own loaders, the executable of every process it runs.
bool is_wine_loader(std::string_view name)
{
    static constexpr std::array<std::string_view, 4> loaders { "wine", "wine64", "wine-preloader",
        "wine64-preloader" };
    for (auto const loader : loaders) {
        if (name == loader)
            return true;
    }
    return false;
}

// The program a Wine process runs: its first argument that is not one of
// Wine's loaders. A program Wine started itself names its Windows path first;
// one started as "wine <program>" keeps the loader in front of it.
std::string_view wine_program_of(std::string_view cmdline)
{
    while (!cmdline.empty()) {
        auto const end = cmdline.find('\0');
        auto const name = file_name_of(cmdline.substr(0, end));
        if (!is_wine_loader(name))
            return name;
        if (end == std::string_view::npos)
            break;
        cmdline.remove_prefix(end + 1);
    }
    return {};
}

} // namespace

bool image_name_needs_cmdline(std::optional<std::string_view> exe_target)
{
    if (!exe_target || exe_target->empty())
        return true;
    return is_wine_loader(exe_target->substr(exe_target->rfind('/') + 1));
}

std::optional<std::string> image_name_from(
    std::optional<std::string_view> exe_target, std::string_view cmdline)
{
    if (exe_target && !exe_target->empty()) {
        std::string_view target = *exe_target;
        static constexpr std::string_view deleted_mark = " (deleted)";
        if (target.ends_with(deleted_mark))
            target.remove_suffix(deleted_mark.size());
        auto const name = target.substr(target.rfind('/') + 1);
        if (is_wine_loader(name)) {
            if (auto program = wine_program_of(cmdline); !program.empty())
                return std::string(program);
        }
        if (!name.empty())
            return std::string(name);
    }
    std::string_view const first_argument = cmdline.substr(0, cmdline.find('\0'));
    if (auto name = file_name_of(first_argument); !name.empty())
        return std::string(name);
    return std::nullopt;
}

} // namespace tervak::platform
