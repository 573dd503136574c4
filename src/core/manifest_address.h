#pragma once

#include "core/launcher_config.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tervak::core {

// The content delivery network's base address: "https://" and the host, no
// path, no final slash. The build takes the host from the page's `cdnHost`
// (ui/page-settings.json), so the page shows the addresses fetched here.
std::string_view cdn_base_url();

// The built-in address of the release game manifest: the base address followed
// by "/tervak/release/manifest.json".
std::string builtin_release_manifest_url();

// Manifest addresses that older releases stored as their default; a state that
// still holds one of them takes the current address at its next load.
std::array<std::string, 4> legacy_default_manifest_urls();

// Compared as whole texts, byte for byte: a trailing space makes another address.
bool is_legacy_default_manifest_url(std::string_view address);

// The release manifest address from its three layers, the first that gives a
// value winning: the environment variable's value, the configuration's
// `manifestUrl`, the built-in address. A blank value gives nothing; a given
// one is used untrimmed.
std::string choose_game_manifest_url(
    std::optional<std::string> const& environment_value, std::optional<LauncherConfig> const& config);

// choose_game_manifest_url over TERVAK_MANIFEST_URL and load_launcher_config,
// both read anew at every call. Never fails.
std::string game_manifest_url();

} // namespace tervak::core
