#pragma once

#include "base/result.h"
#include "game/game_manifest.h"
#include "platform/file_system.h"

#include <filesystem>
#include <string>
#include <string_view>

// New game files never land in the game folder one by one: the engines build
// the target version's whole tree in a staging folder of its own, under
// <game folder>/.tervak-update/<version>-<fingerprint>/staging, and the update
// transaction swaps it in.
namespace tervak::game {

inline constexpr char const* update_area_name = ".tervak-update";

// SHA-256, in lowercase hexadecimal, over the manifest's `gameVersion`, NUL,
// `executable`, then for every file NUL, `path`, NUL, `size` as 8 bytes
// little-endian, NUL, `sha256`. Addresses, chunk sizes and the other fields
// do not count, so a manifest that only moves its files elsewhere keeps its
// staging folder and the downloads in it.
std::string manifest_fingerprint(GameManifest const& manifest);

// A game version made safe as a folder name: ASCII letters, digits, "-" and
// "." stay, every other character (each non-ASCII character as a whole)
// becomes one "-". As many characters as the version, all ASCII.
std::string sanitize_version_name(std::string_view version);

// The target's folder in the update area: the version made safe for a folder
// name, "-", and the first 16 digits of the fingerprint.
std::string update_folder_name(GameManifest const& manifest);

// <game folder>/.tervak-update/<update_folder_name>/staging. Creates nothing
// and cannot fail: the engines make the folders when they write into them.
std::filesystem::path prepare_update_staging(
    std::filesystem::path const& game_dir, GameManifest const& target);

// The folder two levels above a staging folder (the update area, for one made
// by prepare_update_staging), which the cleanup after a cancelled download
// removes. Fails with "Некорректный каталог незавершённого обновления" (no
// parent) or "Некорректный корневой каталог незавершённого обновления" (no
// grandparent).
Result<std::filesystem::path> update_area_of_staging(std::filesystem::path const& staging_dir);

// Puts an installed file that already has the target's digest at its staged
// place: a hard link (no copying, no space, and it survives the commit moving
// the old root away), or a copy where no link can be made. Whatever was at the
// staged path goes first. Fails with
// "Не удалось создать staging-каталог: <error>", remove_path's text, or
// "Не удалось подготовить неизменённый файл: <the copy's error>".
Result<void> stage_unchanged_file(std::filesystem::path const& installed_file,
    std::filesystem::path const& staged_file, platform::FileSystem& files = platform::system_file_system());

} // namespace tervak::game
