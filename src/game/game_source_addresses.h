#pragma once

#include "base/result.h"
#include "core/launcher_config.h"
#include "core/persisted_state.h"
#include "game/game_source.h"

#include <optional>
#include <string>
#include <string_view>

// The documents of a game source: its manifest, and the game-version order and
// patch catalogue that lie beside a built-in source's manifest on the content
// delivery network ("/tervak/<source>/…").
namespace tervak::game {

// The built-in manifest address of "release" and "test1" to "test4"; none for
// "custom" and "local", which have none of their own.
std::optional<std::string> builtin_manifest_url(GameSource source);

// The content delivery network's release game-version order.
std::string builtin_game_version_order_url();

// The manifest address of the state's `gameSource`, as the game commands use
// it in debug-QA mode. Neither TERVAK_MANIFEST_URL nor launcher-config.json is
// consulted. Fails with "Не задан custom URL manifest" (custom without an
// address), the text of validate_custom_manifest_url (a stored custom address
// that no longer passes), or "Локальный источник не использует manifest".
Result<std::string> manifest_url_for_source(core::PersistedState const& state);

// The address of `file_name` in the folder of a built-in source's manifest:
// only for the network's host (ASCII case ignored) and a path that is exactly
// "/tervak/<release|test1|…|test4>/manifest.json"; scheme and port kept, query
// and fragment dropped. None for every other address, never a failure.
std::optional<std::string> sibling_document_url(std::string_view manifest_url, std::string_view file_name);

// The game-version order for the manifest in use, from four layers, the first
// that gives an address winning: the environment value, the order beside a
// built-in manifest, the configuration's `gameVersionOrderUrl`, the built-in
// address. A blank value gives nothing; a given one is used untrimmed.
std::string choose_game_version_order_url(std::optional<std::string> const& environment_value,
    std::string_view manifest_url, std::optional<core::LauncherConfig> const& config);

// choose_game_version_order_url over TERVAK_GAME_VERSION_ORDER_URL and
// load_launcher_config, both read anew at every call. Never fails.
std::string game_version_order_url(std::string_view manifest_url);

} // namespace tervak::game
