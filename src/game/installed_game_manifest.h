#pragma once

#include "base/result.h"
#include "game/game_manifest.h"
#include "platform/file_system.h"

#include <filesystem>
#include <optional>

namespace tervak::game {

// The manifest of the installed game, `installed-game-manifest.json` of the
// data folder; none when no regular file is there (absent, a folder, or
// attributes that cannot be read). Nothing on disk changes, also for a damaged
// file. Fails with the data folder's text, "Не удалось прочитать локальный
// manifest: <error>" (a file that is not UTF-8 included) or "Некорректный
// локальный manifest: <reader's text>".
Result<std::optional<GameManifest>> read_installed_game_manifest(
    platform::FileSystem& files = platform::system_file_system());

// The same for a manifest file at `path`.
Result<std::optional<GameManifest>> read_game_manifest_file(
    std::filesystem::path const& path, platform::FileSystem& files = platform::system_file_system());

} // namespace tervak::game
