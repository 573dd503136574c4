#include "platform/user_folders.h"

#include "platform/environment.h"
#include "platform/linux/private_folder.h"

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

} // namespace

std::optional<std::filesystem::path> home_dir() { return absolute_environment_path("HOME"); }

std::optional<std::filesystem::path> user_data_dir() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> user_cache_dir() { return xdg_folder("XDG_CACHE_HOME", ".cache"); }

std::optional<std::filesystem::path> user_config_dir() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }

Result<std::filesystem::path> private_temporary_dir()
{
    auto base = absolute_environment_path("XDG_RUNTIME_DIR");
    std::error_code error;
    if (!base || !std::filesystem::is_directory(*base, error))
        base = user_cache_dir();
    if (!base)
        return failure("Unable to prepare private folder: no HOME or XDG_RUNTIME_DIR");
    auto folder = *base / "tervak";
    TRY_WITH_PREFIX("Unable to prepare private folder " + folder.string() + ": ",
        linux_backend::ensure_private_folder(folder));
    return folder;
}

} // namespace tervak::platform
