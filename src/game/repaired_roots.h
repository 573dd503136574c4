#pragma once

#include "base/result.h"
#include "game/download_environment.h"
#include "game/file_places.h"
#include "game/file_sync_run.h"

#include <string>
#include <vector>

namespace tervak::game {

// The roots of a repair that hold a file fetched again into staging (the
// commit puts them in manifest order). The commit replaces whole roots, so each of them is first
// completed in the staging folder: every file of it that was left in place
// (and proved by the final check where it lies) is hard-linked, or copied,
// to its staged path, three at a time. None when every file proved intact:
// then nothing is staged and nothing needs a commit.
//
// The links go through the environment's file system, past its pause gate.
// Fails with DOWNLOAD_CANCELLED_TEXT, resolve_manifest_file_path's or
// stage_unchanged_file's text.
Result<std::vector<std::string>> stage_repaired_roots(
    FileSyncRun const& run, FilePlaces const& places, DownloadEnvironment const& environment);

} // namespace tervak::game
