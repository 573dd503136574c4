#include "game/free_space_check.h"

#include "base/saturating.h"
#include "game/byte_size_text.h"
#include "game/game_file_job.h"
#include "game/installed_game_manifest.h"
#include "game/manifest_file_path.h"
#include "game/partial_download_path.h"
#include "game/update_staging.h"

namespace tervak::game {

using base::saturating_add;

namespace {

std::optional<std::uint64_t> regular_file_size(platform::FileSystem& files, std::filesystem::path const& path)
{
    auto const status = files.status(path, platform::LinkHandling::follow);
    if (!status || status->type != platform::FileType::regular)
        return std::nullopt;
    return status->size;
}

// Where the files are looked for. A staging folder that is not there holds
// no staged or partial file, and a game of many files is spared two looks a
// file that could only miss.
struct CostPlaces {
    std::filesystem::path const& staging_dir;
    bool staging_present;
    std::filesystem::path const& game_dir;
    InstalledFileIndex const* installed;
};

// What one file of the target still costs.
Result<std::uint64_t> file_cost(
    platform::FileSystem& files, GameManifestFile const& file, CostPlaces const& places)
{
    auto const staged = TRY(resolve_manifest_file_path(places.staging_dir, file.path));
    if (places.staging_present && regular_file_size(files, staged) == file.size)
        return 0;
    auto const installed_file = TRY(resolve_manifest_file_path(places.game_dir, file.path));
    if (places.installed && places.installed->lists(file) && regular_file_size(files, installed_file))
        return 0;
    auto const partial = TRY(partial_download_path(staged, file.sha256));
    auto const partial_size = places.staging_present ? regular_file_size(files, partial) : std::nullopt;
    if (partial_size && *partial_size < file.size)
        return file.size - *partial_size;
    return file.size;
}

// The staging folder does not exist before the first download; its nearest
// existing ancestor lies on the volume the files will go to.
std::optional<std::filesystem::path> nearest_existing_folder(
    platform::FileSystem& files, std::filesystem::path const& start)
{
    for (auto folder = start; !folder.empty(); folder = folder.parent_path()) {
        auto const status = files.status(folder, platform::LinkHandling::follow);
        if (status && status->type == platform::FileType::directory)
            return folder;
        if (!folder.has_relative_path())
            break;
    }
    return std::nullopt;
}

} // namespace

Result<std::uint64_t> free_space_requirement(GameManifest const& target,
    std::filesystem::path const& game_dir, InstalledFileReuse reuse, std::optional<std::uint64_t> extra_bytes,
    platform::FileSystem& files, GameManifest const* installed)
{
    auto const staging_dir = prepare_update_staging(game_dir, target);
    // Hashed by path: a game of 20,000 files must not compare every pair.
    std::optional<InstalledFileIndex> listed;
    if (reuse == InstalledFileReuse::allowed) {
        if (installed)
            listed.emplace(InstalledFileIndex::Borrowed { *installed });
        else if (auto manifest = TRY(read_installed_game_manifest(files)))
            listed.emplace(std::move(*manifest));
    }
    // Only a staging folder known to be absent is passed over: one whose
    // attributes cannot be read may still hold staged files.
    auto const staging = files.status(staging_dir, platform::LinkHandling::follow);
    CostPlaces const places { .staging_dir = staging_dir,
        .staging_present = !staging || staging->type != platform::FileType::not_found,
        .game_dir = game_dir,
        .installed = listed ? &*listed : nullptr };
    std::uint64_t required = 0;
    for (auto const& file : target.files)
        required = saturating_add(required, TRY(file_cost(files, file, places)));
    required = saturating_add(required, extra_bytes.value_or(0));
    return saturating_add(required, free_space_reserve);
}

Result<void> ensure_free_space(GameManifest const& target, std::filesystem::path const& game_dir,
    InstalledFileReuse reuse, std::optional<std::uint64_t> extra_bytes,
    platform::FreeSpaceQuery const& free_space, platform::FileSystem& files, GameManifest const* installed)
{
    auto const required = TRY(free_space_requirement(target, game_dir, reuse, extra_bytes, files, installed));
    auto const staging_dir = prepare_update_staging(game_dir, target);
    auto const folder = nearest_existing_folder(files, staging_dir);
    if (!folder)
        return failure("Не удалось определить диск для папки установки: " + staging_dir.string());
    auto const available = free_space.available_bytes(*folder);
    if (!available)
        return failure("Не удалось проверить свободное место для папки установки: " + folder->string());
    if (*available >= required)
        return {};
    return failure("Недостаточно свободного места для загрузки и установки игры. Требуется не менее "
        + format_byte_size(required) + ", свободно " + format_byte_size(*available)
        + ". Освободите место на диске и повторите попытку.");
}

} // namespace tervak::game
