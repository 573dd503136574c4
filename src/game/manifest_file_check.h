#pragma once

#include "base/result.h"
#include "game/file_places.h"
#include "game/file_sync_run.h"
#include "game/game_manifest.h"

#include <set>
#include <string>
#include <vector>

namespace tervak::game {

// "Manifest содержит повторяющийся путь: <path>" for the first entry, in
// manifest order, whose path another entry repeats: compared as
// comparable_manifest_path gives them, so "a//b" repeats "a/b".
Result<void> refuse_duplicate_paths(std::vector<GameManifestFile> const& files);

// Makes the run's staging folder hold every file of its target whose path is
// not in `skip`: each reused from the game folder (the run's reuse allowed;
// at the installed manifest's word when the run trusts it), kept from an
// earlier run, or downloaded, by check_or_fetch_file, three files at a time,
// all reporting into one tracker ("reconciling_files", the files' total size;
// on an install it raises GameDownload25/50/75 through the services' goals). Reports "Подготовка списка
// файлов для проверки" first and "Все файлы игры проверены" last, after a
// last pass of the pause gate.
//
// Fails with refuse_duplicate_paths' text (every entry counts, the skipped
// ones too; nothing is staged), the first failing file's text (the files still
// running stop and are joined, no further file starts, what is staged stays),
// DOWNLOAD_CANCELLED_TEXT, the text of a progress emission, or the client's
// set-up failure.
Result<void> check_manifest_files(
    FileSyncRun const& run, FileCheckServices const& services, std::set<std::string> const& skip = {});

// The first check of a repair (a run whose target is the installed manifest):
// the same, but a present file that the manifest lists at its size is left
// where it is in the game folder, unread and unlinked, and marked so in
// `places` (over the target's files), for the final check to read it there.
// Fails as check_manifest_files.
Result<void> check_installed_files_in_place(
    FileSyncRun const& run, FileCheckServices const& services, FilePlaces& places);

} // namespace tervak::game
