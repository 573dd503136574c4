#pragma once

#include "base/result.h"
#include "core/event_emitter.h"
#include "game/file_sync_run.h"
#include "game/game_manifest.h"
#include "game/progress_payload.h"
#include "patches/patch_route.h"
#include "patches/vcdiff_application.h"
#include "platform/file_system.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

// The engine by which the staging folder of an install, update or repair
// receives every file of the new manifest (patched, kept, linked or
// downloaded), is read once more and is committed into the game tree.
namespace tervak::patches {

// What one run uses from around it.
struct FileSyncServices {
    // The window, the goals and the environment of the file checks, also of
    // the whole-file and the volume downloads; the English diagnostic lines
    // go to its download environment's stream.
    game::FileCheckServices checks;
    VcdiffEnvironment vcdiff {};
};

// Stages every file of the run's target and commits it (the run's installed
// manifest becomes the previous manifest of the commit). On the patch route the
// package is downloaded first ("Patch package fallback to full download:
// <error>" and the full route when it cannot be), the first check skips the
// planned files, the package is applied and every planned file whose patch
// did not succeed is downloaded whole by a second check; on every route the
// final verification reads every staged file before the commit. A repair (a
// run whose target is the installed manifest, without a route) leaves every
// present file that the manifest lists at its size where it is, reads it
// there, and stages and commits only the roots that hold a file fetched
// again; a game that proves intact is not committed at all.
//
// Fails with DOWNLOAD_CANCELLED_TEXT, the texts of the file checks, of the
// package application's clean-up, of a staged output that cannot be removed,
// of the verification, of the pause gate, of a progress emission or of the
// commit; nothing is committed then.
Result<void> patch_and_sync_game_files(
    game::FileSyncRun const& run, std::optional<PatchRoute> const& route, FileSyncServices const& services);

} // namespace tervak::patches
