#pragma once

#include "core/event_emitter.h"
#include "game/game_manifest.h"
#include "game/installed_file_reuse.h"
#include "game/manifest_check_environment.h"
#include "game/progress_payload.h"
#include "game/progress_tracker.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

// One run that brings a game folder to a target manifest through its staging
// folder (an install, an update or a repair): the values every step of it
// reads, and the services its file checks use.
namespace tervak::game {

struct FileSyncRun {
    std::filesystem::path game_dir {};
    // The target's folder under the update area; receives every new file.
    std::filesystem::path staging_dir {};
    // The installed manifest, or none: the previous manifest of the commit.
    std::optional<GameManifest> installed {};
    // The version the game folder must match afterwards.
    GameManifest const& target;
    // A repair: the target is the installed manifest, read by the caller after
    // a recovery of its own, and stands for it too (a game of many files has
    // a large manifest, held once).
    bool target_is_installed = false;
    // Stamped on every progress event of the run.
    ProgressWorkflow workflow = ProgressWorkflow::install;
    InstalledFileReuse reuse = InstalledFileReuse::forbidden;
};

// The previous manifest of the run's commit, or none.
inline GameManifest const* previous_manifest(FileSyncRun const& run)
{
    if (run.target_is_installed)
        return &run.target;
    return run.installed ? &*run.installed : nullptr;
}

// The same run for files that must come whole from the network: no installed
// file is taken over and the installed manifest vouches for nothing.
inline FileSyncRun whole_file_run(FileSyncRun const& run)
{
    return FileSyncRun { .game_dir = run.game_dir,
        .staging_dir = run.staging_dir,
        .installed = std::nullopt,
        .target = run.target,
        .workflow = run.workflow,
        .reuse = InstalledFileReuse::forbidden };
}

// What the file checks of a run use from around it.
struct FileCheckServices {
    // The calling window: every progress event of the run goes out through it.
    std::shared_ptr<core::EventEmitter> window;
    // The download goals of an install.
    GoalEmitter goals = [](std::string_view) {};
    // The file checks and their downloads; the English diagnostic lines go to
    // its download environment's stream.
    ManifestCheckEnvironment environment {};
};

} // namespace tervak::game
