#include "game/install_folder.h"

#include "base/ascii_case.h"
#include "base/utf8_validation.h"
#include "core/data_folder.h"
#include "core/persisted_state_store.h"
#include "core/text_trim.h"
#include "game/game_executable.h"
#include "platform/os_error.h"

namespace tervak::game {

BestDrive drive_free_space(
    BestDrive best, std::filesystem::path const& root, platform::FreeSpaceQuery const& free_space)
{
    auto const available = free_space.available_bytes(root);
    if (!available || *available < best.free_bytes)
        return best;
    return BestDrive { *available, root };
}

bool has_staging_subfolder(Result<std::filesystem::path> const& entry, platform::FileSystem& files)
{
    if (!entry)
        return false;
    auto const status = files.status(*entry / "staging", platform::LinkHandling::follow);
    return status && status->type == platform::FileType::directory;
}

Result<std::filesystem::path> default_install_dir(
    platform::FreeSpaceQuery const& free_space, platform::VolumeSearch const& search)
{
    // The volume roots stand in for the drive letters, in a fixed order.
    std::optional<BestDrive> best;
    for (auto const& root : platform::volume_roots(search)) {
        auto const candidate = drive_free_space(best.value_or(BestDrive {}), root, free_space);
        if (candidate.root == root)
            best = candidate;
    }
    if (best)
        return best->root / "Games" / "Tervak";
    return TRY(core::launcher_exe_dir()) / "Games" / "Tervak";
}

Result<std::filesystem::path> resolve_game_dir(core::PersistedState const& state,
    platform::FreeSpaceQuery const& free_space, platform::VolumeSearch const& search)
{
    if (state.install_dir && !core::is_blank(*state.install_dir))
        return std::filesystem::path(*state.install_dir) / game_folder_name;
    // Without a chosen install folder the game went to the default folder of
    // its time, on the volume with the most free space then. The game's own
    // files take that space, and a disk mounted since may have more: the
    // default moves, the game does not. So while the game is found where the
    // state records it, that is the game folder, for every command alike.
    if (auto folder = recorded_game_folder(state))
        return *std::move(folder);
    return TRY(default_install_dir(free_space, search)) / game_folder_name;
}

std::optional<std::filesystem::path> recorded_game_folder(core::PersistedState const& state)
{
    // A local source's folder is the player's own, never one to install into.
    if (!state.installed_version || *state.installed_version == "local" || !state.current_path
        || core::is_blank(*state.current_path))
        return std::nullopt;
    std::filesystem::path folder(*state.current_path);
    auto const executable = state.executable.value_or(std::string(shipping_executable_path()));
    if (!resolve_game_path(folder, executable))
        return std::nullopt;
    return folder;
}

Result<std::filesystem::path> absolute_folder(std::filesystem::path const& typed)
{
    std::error_code error;
    auto const folder = std::filesystem::absolute(typed, error);
    if (error)
        return failure(platform::os_error_text(error.value()));
    return folder.lexically_normal();
}

std::filesystem::path with_game_folder_name(std::filesystem::path const& folder)
{
    // The last normal component; a folder ending in a root or ".." has none.
    std::optional<std::string> last_name;
    for (auto const& part : folder.relative_path()) {
        auto const text = part.native();
        if (text.empty() || text == ".")
            continue;
        if (text == "..")
            last_name.reset();
        else
            last_name = text;
    }
    if (folder.relative_path().empty())
        last_name.reset();
    if (auto const back = std::prev(folder.end()); !folder.empty() && back->native() == "..")
        last_name.reset();
    if (last_name && last_name->size() == 6 && base::equal_ignoring_ascii_case(*last_name, game_folder_name))
        return folder;
    return folder / "Tervak";
}

bool has_pending_update_staging(std::filesystem::path const& game_dir, platform::FileSystem& files)
{
    auto const staging_root = game_dir / ".tervak-update";
    auto const entries = files.list_folder(staging_root);
    if (!entries)
        return false;
    for (auto const& entry : *entries) {
        if (has_staging_subfolder(staging_root / entry.name, files))
            return true;
    }
    return false;
}

Result<bool> forget_missing_installation(core::PersistedState& state, platform::FileSystem& files)
{
    if (!state.installed_version)
        return false;
    std::filesystem::path game_dir = ".";
    if (state.current_path)
        game_dir = *state.current_path;
    else if (auto resolved = resolve_game_dir(state))
        game_dir = *resolved;
    auto const executable = state.executable.value_or(std::string(shipping_executable_path()));
    if (resolve_game_path(game_dir, executable, files))
        return false;

    TRY(core::update_persisted_fields(state, [](core::PersistedState& current) {
        current.installed_version.reset();
        current.current_path.reset();
        current.prerequisites_installed_for.reset();
        current.executable = std::string(shipping_executable_path());
    }));
    // A missing file is what we want anyway; other removal errors change nothing.
    auto const manifest = TRY(core::installed_manifest_path());
    auto const transaction = TRY(core::update_transaction_path());
    (void)files.remove_file(manifest);
    (void)files.remove_file(transaction);
    return true;
}

std::string path_text(std::filesystem::path const& path) { return base::to_utf8_lossy(path.native()); }

} // namespace tervak::game
