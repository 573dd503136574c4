#pragma once

#include "game/game_manifest.h"
#include "patches/patch_route.h"
#include "tervak-patch-format/patch_index.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A real update from version "1" to version "2": three files changed (their
// deltas made now with xdelta3 -e and packed with 7zz into several volumes),
// one unchanged, one added, the executable unchanged. Everything is published
// under a CDN's fixture folder.
namespace tervak::test {

using GameTree = std::map<std::string, std::string>; // manifest path -> bytes

struct DeltaUpdate {
    GameTree v1;
    GameTree v2;
    game::GameManifest v1_manifest; // files at /v1/<path>
    game::GameManifest v2_manifest; // files at /v2/<path>
    patch_format::PatchIndex index; // volumes at /patch/<relativePath>
    std::vector<std::string> changed_paths; // in the index's order
};

// The manifest paths of the update; the executable comes first.
inline std::string const delta_update_executable = "Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe";

// How the package of the update is made wrong on purpose.
struct PackageDamage {
    // The delta of this changed file (by position) is altered before it is
    // packed, its index digest following, so only its application fails.
    std::optional<std::size_t> corrupted_delta {};
    // The delta of this changed file is announced but left out of the package.
    std::optional<std::size_t> missing_delta {};
};

// Builds and publishes the update: `cdn_root` is the CDN's fixture folder,
// `url` turns a URL path ("/v2/a") into its address, `work` is a scratch
// folder. The package is split into volumes of `volume_kib` KiB.
DeltaUpdate publish_delta_update(std::filesystem::path const& cdn_root,
    std::function<std::string(std::string const&)> const& url, std::filesystem::path const& work,
    unsigned volume_kib = 8, PackageDamage const& damage = {});

// The route that select_patch_route would choose for an installed version 1.
patches::PatchRoute route_of(DeltaUpdate const& update);

// Writes `tree` under `folder`.
void install_tree(std::filesystem::path const& folder, GameTree const& tree);

// Every regular file below `folder` (not entering `skip`, a first component)
// by relative path, with its SHA-256.
std::map<std::string, std::string> tree_digests(
    std::filesystem::path const& folder, std::string const& skip = "");
std::map<std::string, std::string> digests_of(GameTree const& tree);

} // namespace tervak::test
