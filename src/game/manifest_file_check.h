#pragma once

#include "base/result.h"
#include "core/event_emitter.h"
#include "game/download_environment.h"
#include "game/game_manifest.h"
#include "game/installed_file_reuse.h"
#include "game/progress_payload.h"
#include "game/progress_tracker.h"
#include "net/http_client.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tervak::game {

// What a parallel check takes from around it beyond its arguments: the
// environment of its downloads and the settings of the one HTTP client it
// makes (the client's defaults, no overall time-out; the system's
// certificate store unless a test trusts its own CA).
struct ManifestCheckEnvironment {
    DownloadEnvironment download {};
    net::HttpClientOptions client {};
};

// "Manifest содержит повторяющийся путь: <path>" for the first entry, in
// manifest order, whose path (byte for byte) another entry repeats.
Result<void> refuse_duplicate_paths(std::vector<GameManifestFile> const& files);

// Makes `staging_dir` hold every file of `target` whose path is not in `skip`:
// each reused from `game_dir` (reuse allowed), kept from an earlier run, or
// downloaded, by check_or_fetch_file, three files at a time, all reporting
// into one tracker ("reconciling_files", the files' total size; on an install
// it raises GameDownload25/50/75 through `goals`). Reports "Подготовка списка
// файлов для проверки" first and "Все файлы игры проверены" last, after a
// last pass of the pause gate.
//
// Fails with refuse_duplicate_paths' text (every entry counts, the skipped
// ones too; nothing is staged), the first failing file's text (the files still
// running stop and are joined, no further file starts, what is staged stays),
// DOWNLOAD_CANCELLED_TEXT, the text of a progress emission, or the client's
// set-up failure.
Result<void> check_manifest_files(std::filesystem::path const& game_dir,
    std::filesystem::path const& staging_dir, std::optional<GameManifest> const& installed_manifest,
    std::shared_ptr<core::EventEmitter> window, GoalEmitter goals, GameManifest const& target,
    std::set<std::string> const& skip, ProgressWorkflow workflow, InstalledFileReuse reuse,
    ManifestCheckEnvironment const& environment = {});

} // namespace tervak::game
