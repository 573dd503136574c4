#include "core/data_folder.h"

#include "core/data_folder_ownership.h"
#include "platform/executable_path.h"
#include "platform/user_folders.h"

#include <array>
#include <string_view>
#include <vector>

namespace tervak::core {

namespace {

constexpr std::string_view data_folder_name = "launcher";

// Older releases kept these directly beside the executable; moved in this order.
constexpr std::array<std::string_view, 4> legacy_data_names { "state.json", "downloads", "webview",
    "launcher-config.json" };

// A name exists when its attributes can be read, links followed; an error
// counts as absent.
bool exists(platform::FileSystem& files, std::filesystem::path const& path)
{
    auto const status = files.status(path, platform::LinkHandling::follow);
    return status && status->type != platform::FileType::not_found;
}

Result<std::filesystem::path> data_folder_file(std::string_view name)
{
    return TRY(launcher_data_dir()) / name;
}

} // namespace

Result<std::filesystem::path> launcher_exe_dir()
{
    auto const executable
        = TRY_WITH_PREFIX("Unable to determine launcher path: ", platform::current_executable_path());
    // "/" and "" have no parent; a bare name would give an empty one.
    if (!executable.has_relative_path() || executable.parent_path().empty())
        return failure("Unable to determine launcher folder");
    return executable.parent_path();
}

Result<std::filesystem::path> launcher_data_dir() { return TRY(launcher_exe_dir()) / data_folder_name; }

Result<std::filesystem::path> state_file_path() { return data_folder_file("state.json"); }

Result<std::filesystem::path> installed_manifest_path()
{
    return data_folder_file("installed-game-manifest.json");
}

Result<std::filesystem::path> update_transaction_path()
{
    return data_folder_file("game-update-transaction.json");
}

Result<void> migrate_launcher_data(platform::FileSystem& files)
{
    auto const exe_dir = TRY(launcher_exe_dir());
    // The executable may lie among the player's own files, where a
    // "downloads" or a "webview" is theirs: only what is recognisably the
    // launcher's moves.
    // Each name is looked at once: a record is read through and a folder
    // listed whole to tell.
    std::vector<std::string_view> old_data;
    for (auto name : legacy_data_names) {
        auto const path = exe_dir / name;
        if (exists(files, path) && is_own_legacy_entry(name, path, files))
            old_data.push_back(name);
    }
    if (old_data.empty())
        return {};

    auto const data_dir = exe_dir / data_folder_name;
    TRY_WITH_PREFIX("Unable to create launcher data folder: ", create_data_folder(data_dir, files));
    for (auto name : old_data) {
        // Nothing is merged: a name already in the data folder wins and the old
        // copy stays where it is.
        if (exists(files, data_dir / name))
            continue;
        TRY_WITH_PREFIX("Unable to move launcher data: ", files.rename(exe_dir / name, data_dir / name));
    }
    return {};
}

void remove_legacy_app_data(platform::FileSystem& files)
{
    // The framework's default folder for the application identifier; the
    // launcher keeps its web view data in the data folder instead.
    constexpr std::string_view legacy_folder_name = "ru.tervak.launcher";
    for (auto const& base : { platform::user_data_dir(), platform::user_cache_dir() }) {
        if (!base)
            continue;
        // A missing folder fails like a locked file would; neither is reported.
        (void)files.remove_tree(*base / legacy_folder_name);
    }
}

} // namespace tervak::core
