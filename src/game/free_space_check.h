#pragma once

#include "base/result.h"
#include "game/game_manifest.h"
#include "game/installed_file_reuse.h"
#include "platform/file_system.h"
#include "platform/free_space.h"

#include <cstdint>
#include <filesystem>
#include <optional>

// Before a download begins, the volume of the game folder must hold all that
// the chosen route still has to write, plus a reserve. Only what is missing
// counts: files complete in staging and installed files that will be linked
// cost nothing, a partial download costs its rest. Nothing is hashed, created
// or changed here.
namespace tervak::game {

inline constexpr std::uint64_t free_space_reserve = 536'870'912; // 512 MiB

// The bytes the target still needs, the reserve and `extra_bytes` (the
// patch route's packages) included, every sum saturating at the largest
// 64-bit value. With reuse allowed, an installed file that the installed
// manifest lists with the same path, size and digest (ASCII case ignored)
// costs nothing when it is present. Fails with read_installed_game_manifest's
// text, "Некорректный путь файла в manifest: <path>", or the partial name's
// text.
// `installed` is the installed manifest when the caller holds it already (a
// repair, whose target it is); without it the data folder's is read.
Result<std::uint64_t> free_space_requirement(GameManifest const& target,
    std::filesystem::path const& game_dir, InstalledFileReuse reuse, std::optional<std::uint64_t> extra_bytes,
    platform::FileSystem& files = platform::system_file_system(), GameManifest const* installed = nullptr);

// Compares the requirement with the space its user may still write on the
// volume of the staging folder's nearest existing folder. Fails with the
// requirement's texts, "Не удалось определить диск для папки установки: <staging
// folder>", "Не удалось проверить свободное место для папки установки: <folder>"
// or "Недостаточно свободного места для загрузки и установки игры. Требуется не
// менее <required>, свободно <free>. Освободите место на диске и повторите
// попытку." with both sizes as format_byte_size writes them.
Result<void> ensure_free_space(GameManifest const& target, std::filesystem::path const& game_dir,
    InstalledFileReuse reuse, std::optional<std::uint64_t> extra_bytes,
    platform::FreeSpaceQuery const& free_space = platform::system_free_space_query(),
    platform::FileSystem& files = platform::system_file_system(), GameManifest const* installed = nullptr);

} // namespace tervak::game
