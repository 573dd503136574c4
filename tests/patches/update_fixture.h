#pragma once

#include "game/game_manifest.h"
#include "tervak-patch-format/patch_catalog.h"
#include "tervak-patch-format/patch_index.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A small generated game updated from version "1" to version "2", with the
// patch index of that update.
namespace tervak::test {

// A "changed" entry with a base, a target and a delta of the given sizes;
// digests are made up but well formed.
patch_format::PatchIndexEntry changed_entry(std::string const& path, std::uint64_t base_size,
    std::uint64_t target_size, std::string const& delta_path, std::uint64_t delta_size);

struct GeneratedUpdate {
    std::filesystem::path game_folder; // version 1 installed
    game::GameManifest target; // version 2
    patch_format::PatchIndex index; // 1 -> 2
};

// Installs version 1 in `game_folder`: two changed files (targets of 6000 and
// 2500 bytes, deltas of 300 and 200), an unchanged one, an added one, and a
// changed file with a delta of 50 whose base is not installed. The package
// has volumes of `volume_size` bytes, the last `last_volume` bytes, at
// `volume_url_base` + "/v<i>.tvpak".
GeneratedUpdate generate_update(std::filesystem::path const& game_folder, std::string const& volume_url_base,
    std::uint64_t volume_size, std::size_t volume_count, std::uint64_t last_volume);

// The `path` of every entry, in order.
std::vector<std::string> entry_paths(std::vector<patch_format::PatchIndexEntry> const& entries);

// The written JSON documents, as a CDN would serve them.
std::string index_document(patch_format::PatchIndex const& index);
std::string catalog_document(patch_format::PatchCatalog const& catalog);

} // namespace tervak::test
