#pragma once

#include "core/result.h"
#include "game/commands/game_command_context.h"
#include "game/game_manifest.h"
#include "game/installed_file_reuse.h"
#include "game/progress_payload.h"
#include "platform/file_system.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The one road by which the game folder is brought to a target manifest:
// every file staged (kept, linked or downloaded), every staged file read
// once more, then the update transaction swaps them in.
namespace tervak::game {

// The delta-patch route of an update. None yet: every update downloads whole
// files; a chosen patch will travel through here to the engine.
struct PatchRoute {
    std::set<std::string> planned_paths;
};

// Whether the first check may take the installed manifest's word that a
// present file is unchanged (an install or update), or must hash every file
// before it keeps it (a repair, whose target is the installed manifest).
enum class SyncInstalledManifest { trusted, not_trusted };

// Reads every staged file of `files` against its digest, three at a time,
// between the two "checking_files" events of the final check. Fails with the
// first file's text ("После обновления отсутствует файл: <path>", a digest
// mismatch, DOWNLOAD_CANCELLED_TEXT) or a progress emission's text.
Result<void> verify_staged_files(std::shared_ptr<EventEmitter> window, std::vector<GameManifestFile> const& files,
    std::filesystem::path const& staging_dir, ProgressWorkflow workflow);

// Stages every file of `target` (the first check, given `installed` and
// `reuse`), verifies the staging folder and commits it. Fails with the texts
// of the check, the verification, the pause gate, a progress emission or the
// commit; nothing is committed then.
Result<void> patch_and_sync_game_files(GameCommandContext const& context, std::filesystem::path const& game_dir,
    std::filesystem::path const& staging_dir, std::optional<GameManifest> installed, GameManifest const& target,
    std::optional<PatchRoute> const& route, ProgressWorkflow workflow, InstalledFileReuse reuse,
    SyncInstalledManifest trust = SyncInstalledManifest::trusted);

// Recovers an unfinished transaction, reads the installed manifest and runs
// the engine in the target's staging folder. A run that ends in the player's
// cancel sets DOWNLOAD_CLEANUP_RUNNING and removes the update area in the
// background. Answers the engine's texts unchanged.
Result<void> sync_game_files(GameCommandContext const& context, GameManifest const& target,
    std::filesystem::path const& game_dir, std::optional<PatchRoute> const& route, ProgressWorkflow workflow,
    InstalledFileReuse reuse, SyncInstalledManifest trust = SyncInstalledManifest::trusted);

// Removes the update area of `staging_dir` (three attempts, 250 and 500 ms
// apart), writes "Failed to remove cancelled game download: <text>" to
// standard error when that fails, and clears DOWNLOAD_CLEANUP_RUNNING last.
// Blocks; sync_game_files runs it on a thread of its own, with the file system
// of the run's downloads.
void remove_cancelled_download(
    std::filesystem::path const& staging_dir, platform::FileSystem& files = platform::system_file_system());

} // namespace tervak::game
