#include "platform/user_folders.h"

#include "platform/environment.h"
#include "platform/linux/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tervak::platform {

namespace {

std::optional<std::filesystem::path> absolute_environment_path(char const* name)
{
    auto value = environment_path(name);
    if (value && value->is_absolute())
        return value;
    return std::nullopt;
}

// The XDG rule: the variable when it holds an absolute path, else the default
// below HOME.
std::optional<std::filesystem::path> xdg_folder(char const* variable, char const* default_below_home)
{
    if (auto value = absolute_environment_path(variable))
        return value;
    if (auto home = home_dir())
        return *home / default_below_home;
    return std::nullopt;
}

// $XDG_RUNTIME_DIR when it is a folder of this user's that no one else may
// enter, as the session makes it. One open to all (a stand-in in /tmp, say)
// counts as none: another user may have made "tervak" there first.
std::optional<std::filesystem::path> private_runtime_dir()
{
    auto folder = absolute_environment_path("XDG_RUNTIME_DIR");
    struct stat info { };
    if (!folder || ::stat(folder->c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & 077) != 0)
        return std::nullopt;
    return folder;
}

} // namespace

std::optional<std::filesystem::path> home_dir() { return absolute_environment_path("HOME"); }

std::optional<std::filesystem::path> user_data_dir() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> user_cache_dir() { return xdg_folder("XDG_CACHE_HOME", ".cache"); }

std::optional<std::filesystem::path> user_config_dir() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }

Result<std::filesystem::path> private_temporary_dir()
{
    if (auto const runtime = private_runtime_dir()) {
        auto folder = *runtime / "tervak";
        if (linux_backend::ensure_private_folder(folder))
            return folder;
    }
    auto const base = user_cache_dir();
    if (!base)
        return failure("Unable to prepare private folder: no HOME or XDG_RUNTIME_DIR");
    auto folder = *base / "tervak";
    TRY_WITH_PREFIX("Unable to prepare private folder " + folder.string() + ": ",
        linux_backend::ensure_private_folder(folder));
    return folder;
}

} // namespace tervak::platform
