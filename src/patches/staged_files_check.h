#pragma once

#include "base/result.h"
#include "game/file_places.h"
#include "game/file_sync_run.h"
#include "game/game_manifest.h"
#include "game/progress_payload.h"

#include <filesystem>
#include <vector>

// The last guard before a commit: every staged file read against its digest.
namespace tervak::patches {

// Reads every staged file of `files` against its digest, three at a time,
// between the two "checking_files" events of the final check. A file that
// proves missing, wrong or unreadable is fetched again once, whole, by
// download_game_file (the English line "Game file integrity check failed for
// <path> (final check): <error>" first) and read again; the run goes on when
// it then matches. The files are read and fetched through the services' file
// system, the run's walked view, with their download environment and client.
//
// Fails with DOWNLOAD_CANCELLED_TEXT, the failure of a file read again after
// its new download ("После обновления отсутствует файл: <path>", a digest
// mismatch, a read failure), the texts of that download (its own integrity
// retries end in CDN_INTEGRITY_MISMATCH), of the HTTP client's set-up, or of
// a progress emission.
Result<void> verify_staged_files(game::FileCheckServices const& services,
    std::vector<game::GameManifestFile> const& files, std::filesystem::path const& staging_dir,
    game::ProgressWorkflow workflow);

// The files that a repair left where they are in the game folder.
struct FilesInPlace {
    std::filesystem::path const& game_dir;
    game::FilePlaces& places; // over the files of the check
};

// The same for a repair: a file that `in_place` marks is read where it lies in
// the game folder; one that proves wrong there is fetched into staging (where
// an intact copy that an earlier run left is kept), read there, and marked
// staged. Fails as above.
Result<void> verify_staged_files(game::FileCheckServices const& services,
    std::vector<game::GameManifestFile> const& files, std::filesystem::path const& staging_dir,
    game::ProgressWorkflow workflow, FilesInPlace const& in_place);

} // namespace tervak::patches
