#pragma once

#include "base/result.h"
#include "core/event_emitter.h"
#include "game/progress_payload.h"
#include "game/wait_timing.h"
#include "patches/xdelta3_tool.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "tervak-patch-format/patch_index.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Rebuilding one game file from its installed version and a VCDIFF delta with
// the xdelta3 tool. The rebuilt file takes the output's place only once the
// tool succeeded and the result has the target's size and SHA-256.
namespace tervak::patches {

// One file to rebuild.
struct VcdiffPatchFile {
    std::filesystem::path base {}; // the installed file the delta starts from
    std::filesystem::path delta {}; // the VCDIFF file in the extraction folder
    std::filesystem::path output {}; // where the rebuilt file belongs, in staging
    patch_format::FileDescriptor target {}; // `path` for messages, `size` and `sha256` to prove
    std::uint64_t index = 1; // of this file, from 1
    std::uint64_t count = 1; // files rebuilt in this run
    std::uint64_t done_bytes = 0; // target bytes rebuilt before this file
    std::uint64_t total_bytes = 0; // target bytes of all files of the run
};

// What an application uses from around it, the system's own by default.
struct VcdiffEnvironment {
    Xdelta3ToolCell* tool = &XDELTA3_TOOL;
    platform::ProcessRunner* processes = &platform::system_process_runner();
    platform::FileSystem* files = &platform::system_file_system();
    // The sleeps of the pause gate and of the hash check's pause.
    game::Sleeper* sleeper = &game::system_sleeper();
    // How often the running tool is looked at (its end is seen at once):
    // bounds the delay of a cancel and spaces the running progress events.
    std::chrono::nanoseconds poll_interval = std::chrono::milliseconds(200);
};

// The output with its extension replaced by "patching.partial" (one without
// an extension gets ".patching.partial"): Paks/a.pak gives
// Paks/a.patching.partial, and so does Paks/a.
std::filesystem::path partial_patch_output_path(std::filesystem::path const& output);

// "Не удалось завершить применение патча: " followed by the system's error.
std::string patch_finish_error(std::string_view system_error);

// Waits at the pause gate, runs the tool ("-d", "-s", base, delta, the
// partial output, after the platform's safety arguments) with its output
// discarded, watches it every poll interval for a cancel and reports its
// progress (phase "patching", activity "applying_update"), proves the partial
// output's size and SHA-256 and renames it over the output.
//
// Fails with DOWNLOAD_CANCELLED_TEXT (the tool killed and its partial output
// removed; the output untouched), "Не удалось создать staging-каталог:
// <error>", the text kept by the tool cell, "Не удалось запустить xdelta3:
// <error>", "Не удалось проверить xdelta3: <error>", "xdelta3 завершился с
// кодом exit code: <code>" (or "signal: N (SIGNAME)"), "Размер
// восстановленного файла не совпадает", the texts of
// hash_game_file_blocking, remove_path's text for an old output, the text of
// patch_finish_error, or the text of emit_progress. The output is replaced
// only at the end, so it is never left half-written.
Result<void> apply_vcdiff_patch(core::EventEmitter& app, std::optional<game::ProgressWorkflow> workflow,
    VcdiffPatchFile const& file, VcdiffEnvironment const& environment = {});

// The first half of apply_vcdiff_patch: the pause gate, the tool run into the
// partial output and its size. Fails with its texts up to "Размер
// восстановленного файла не совпадает"; the partial output is then gone.
Result<void> rebuild_vcdiff_output(core::EventEmitter& app, std::optional<game::ProgressWorkflow> workflow,
    VcdiffPatchFile const& file, VcdiffEnvironment const& environment = {});

// The second half: the SHA-256 of the partial output ("Проверка применённого
// файла" first), then the rename over the output and "Применено обновление".
// Fails with the texts of hash_game_file_blocking (the partial output stays),
// remove_path's, patch_finish_error's or emit_progress's.
Result<void> place_rebuilt_output(core::EventEmitter& app, std::optional<game::ProgressWorkflow> workflow,
    VcdiffPatchFile const& file, VcdiffEnvironment const& environment = {});

// apply_vcdiff_patch as a blocking-pool job that owns the emitter handle and
// the file. The inner result is the application's; the outer failure means
// the job did not end normally: "Не удалось запустить применение VCDIFF: "
// and the job's failure. The two lead to different fallbacks, so they are
// told apart by type, not by text.
Result<Result<void>> vcdiff_apply_job(std::shared_ptr<core::EventEmitter> app,
    std::optional<game::ProgressWorkflow> workflow, VcdiffPatchFile file, VcdiffEnvironment environment = {});

// rebuild_vcdiff_output as such a job, with the same two kinds of failure.
Result<Result<void>> vcdiff_rebuild_job(std::shared_ptr<core::EventEmitter> app,
    std::optional<game::ProgressWorkflow> workflow, VcdiffPatchFile file, VcdiffEnvironment environment = {});

// place_rebuilt_output on a thread of its own, started at once, so that the
// check of one rebuilt file runs while the tool rebuilds the next. Its
// result is the placement's; one that cannot end normally fails with
// "Не удалось запустить применение VCDIFF: " and the reason. When no thread
// can be started it runs before this returns. `reported`, when given, is
// called on that thread once the placement has sent its last event, before
// its result is ready.
std::future<Result<void>> start_vcdiff_placement(std::shared_ptr<core::EventEmitter> app,
    std::optional<game::ProgressWorkflow> workflow, VcdiffPatchFile file, VcdiffEnvironment environment = {},
    std::function<void()> reported = {});

// The prefix of a patch job that did not end normally.
inline constexpr std::string_view vcdiff_job_failure_prefix = "Не удалось запустить применение VCDIFF: ";

} // namespace tervak::patches
