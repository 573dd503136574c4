#pragma once

#include "base/result.h"
#include "game/game_manifest.h"
#include "net/http_client.h"
#include "patches/patch_document_fetch.h"
#include "tervak-patch-format/patch_index.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tervak::patches {

// The patch chosen for one update, owned by the install run: read by the
// free-space check (`archive_bytes`, `patch_bytes`) and handed whole to the
// patch-and-sync engine. No route means the full download.
struct PatchRoute {
    // The patch index as fetched and validated.
    patch_format::PatchIndex index;
    // The `tvpak` package that `validate_patch_index` answered for it.
    patch_format::PatchArchiveDescriptor archive;
    // The planned entries, in the plan's order.
    std::vector<patch_format::PatchIndexEntry> entries;
    // The sum of the volume sizes: the download of the route.
    std::uint64_t archive_bytes = 0;
    // The sum of the delta sizes of every index entry with a patch, planned
    // or not: the extraction needs room for all of them.
    std::uint64_t patch_bytes = 0;
    // The plan's sum of the rebuilt files' target sizes.
    std::uint64_t target_bytes = 0;

    bool operator==(PatchRoute const&) const = default;
};

// Decides between the patch and the full download of an update from
// `installed_version` to `target_manifest`: fetches and checks the catalogue
// at `catalog_url`, takes its direct transition, fetches and checks that
// transition's patch index, has the plan built on a job of its own and takes
// the patch only when the plan is not empty and the package is strictly
// smaller than the files it rebuilds. Writes "Patch selected (fast path): ..."
// for a route taken; every other outcome but a cancel writes one line
// "Patch fallback to full download: <reason>" on standard error and answers
// none. Fails only with DOWNLOAD_CANCELLED_TEXT, when the player cancelled
// while the plan was built.
Result<std::optional<PatchRoute>> select_patch_route(std::string_view catalog_url,
    std::string_view installed_version, game::GameManifest const& target_manifest,
    std::filesystem::path const& game_folder,
    net::HttpClientOptions const& client_options = patch_document_client_options());

} // namespace tervak::patches
