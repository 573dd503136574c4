#pragma once

#include "base/result.h"
#include "core/event_emitter.h"
#include "game/manifest_check_environment.h"
#include "game/progress_payload.h"
#include "patches/patch_route.h"
#include "patches/vcdiff_application.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The two package steps of the patch route: the `tvpak` volumes brought into
// a fresh workspace inside the staging folder, then unpacked and applied file
// by file into the staging folder. A patch that fails only sends its file to
// the whole-file download; nothing here is ever required.
namespace tervak::patches {

// A downloaded package: the workspace (the staging folder's ".patch-work")
// and its volume files in the order of the route's volumes.
struct PatchPackage {
    std::filesystem::path workspace;
    std::vector<std::filesystem::path> volume_files;
};

// What the package steps use from around them, the system's own by default.
struct PatchPackageEnvironment {
    // The volume downloads: the download engine's environment and the
    // settings of the one client all volumes of a package share; the fallback
    // lines go to its diagnostics stream.
    game::ManifestCheckEnvironment downloads {};
    VcdiffEnvironment vcdiff {};
};

// The workspace of a staging folder.
std::filesystem::path patch_workspace(std::filesystem::path const& staging_dir);

// Removes an old workspace, makes a new one and downloads every volume of the
// route into it at its `relativePath`, one after the other, through the
// download engine (resume, retries, size and SHA-256), all reporting into one
// "downloading_update" tracker of the package's bytes.
//
// Fails with remove_path's text for an old workspace (left as it was),
// "Не удалось создать patch workspace: <error>", or, the workspace removed
// first: DOWNLOAD_CANCELLED_TEXT (a cancel before a volume, or inside the
// engine), "unsafe relative path: <path>", "Том tvpak не содержит URL", the
// client's set-up failure or the download engine's text.
Result<PatchPackage> download_patch_package(std::shared_ptr<core::EventEmitter> window,
    PatchRoute const& route, std::filesystem::path const& staging_dir, game::ProgressWorkflow workflow,
    PatchPackageEnvironment const& environment = {});

// Unpacks the package into the workspace's "extracted" folder (a job of its
// own) and rebuilds each planned file of the route from its installed version
// in `game_dir` into `staging_dir`, one job at a time, then removes the
// workspace whatever happened. Answers the `path` of every entry rebuilt and
// proved; an entry whose patch fails writes "Patch file fallback for <path>:
// <error>" and is left out. When the package cannot be applied at all it
// writes "Patch archive fallback to full download: <error>", removes every
// entry's staged output and partial output and answers an empty set.
//
// Fails only with DOWNLOAD_CANCELLED_TEXT (nothing but the workspace removed;
// files rebuilt so far stay staged) or the text of a staged path that cannot
// be resolved during the clean-up of a whole fallback.
Result<std::set<std::string>> apply_patch_package(std::shared_ptr<core::EventEmitter> window,
    PatchRoute const& route, PatchPackage package, std::filesystem::path const& game_dir,
    std::filesystem::path const& staging_dir, game::ProgressWorkflow workflow,
    PatchPackageEnvironment const& environment = {});

} // namespace tervak::patches
