#pragma once

#include "base/result.h"
#include "game/game_manifest.h"
#include "net/http_client.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The documents that settle an install's target: the source's manifest, the
// launcher version it needs, and the game-version order that tells an update
// from a downgrade.
namespace tervak::game_commands {

inline constexpr std::string_view builtin_launcher_version = "2.8.59";

// Both documents come from the network; a body past this size is refused
// rather than held in memory.
inline constexpr std::uint64_t game_document_size_limit = 64ULL * 1024 * 1024;

enum class VersionOrderAnswer { earlier, same, later };

// GETs the manifest over https with a client of its own, reads it and checks
// its schema, then drops the manifest's own entries from `files`. Fails with
// "Не удалось получить manifest: <error>", "Manifest недоступен: <status
// error>", "Некорректный manifest: <error>" (a body past
// game_document_size_limit included), "Неподдерживаемая schemaVersion
// игрового manifest: <n>" or "Manifest schema v3 не содержит patchCatalogUrl".
// Writes the debug-QA network line for every response it read.
Result<game::GameManifest> fetch_game_manifest(
    std::string const& url, net::HttpClientOptions const& client = {});

// Fails with "Для установки этой версии игры требуется лаунчер не ниже <v>.
// Обновите лаунчер и повторите попытку." when the manifest needs a launcher
// newer than builtin_launcher_version.
Result<void> check_launcher_requirement(game::GameManifest const& manifest);

// How `target` stands to `installed` by the game-version order of the
// manifest's source. Advisory: every failure is one "Game version order
// fallback: " line on standard error and no answer.
std::optional<VersionOrderAnswer> check_game_version_order(std::string_view manifest_url,
    std::string_view installed, std::string_view target, net::HttpClientOptions const& client = {});

} // namespace tervak::game_commands
