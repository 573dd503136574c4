/*
 * Reads a stored game manifest and keeps absence apart from damage: no file gives an empty
 * optional, while unreadable or malformed text is a failure with its own prefix.
 */
#include "game/installed_game_manifest.h"

#include "core/data_folder.h"
#include "core/text_file.h"

namespace tervak::game {

Result<std::optional<GameManifest>> read_game_manifest_file(
    std::filesystem::path const& path, platform::FileSystem& files)
{
    auto const status = files.status(path, platform::LinkHandling::follow);
    // A status that cannot be read, or a folder at that path, also counts as no manifest.
    if (!status || status->type != platform::FileType::regular)
        return std::optional<GameManifest>();
    auto const text
        = TRY_WITH_PREFIX("Не удалось прочитать локальный manifest: ", core::read_text_file(path, files));
    auto manifest = TRY_WITH_PREFIX("Некорректный локальный manifest: ", parse_game_manifest_text(text));
    return std::optional<GameManifest>(std::move(manifest));
}

Result<std::optional<GameManifest>> read_installed_game_manifest(platform::FileSystem& files)
{
    return read_game_manifest_file(TRY(core::installed_manifest_path()), files);
}

} // namespace tervak::game
