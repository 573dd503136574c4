#include "game/check_or_fetch_file.h"

#include "game/download_engine.h"
#include "game/download_flags.h"
#include "game/download_reporting.h"
#include "game/file_hash_check.h"
#include "game/manifest_file_path.h"
#include "game/path_removal.h"
#include "game/pause_gate.h"
#include "game/update_staging.h"

namespace tervak::game {

namespace {

bool is_regular_file(platform::FileSystem& files, std::filesystem::path const& path,
    platform::LinkHandling links = platform::LinkHandling::follow)
{
    auto const status = files.status(path, links);
    return status && status->type == platform::FileType::regular;
}

// One job's view of where its file is and how it reports.
struct FileStep {
    GameFileJob const& job;
    DownloadEnvironment const& environment;
    std::filesystem::path staged;
    std::filesystem::path installed;
    DownloadProgress progress;

    Result<void> report(std::string_view what) const
    {
        return report_current_progress(
            job.tracker, "checking_files", file_progress_message(what, progress, job.file.path));
    }

    Result<void> check_digest(std::filesystem::path const& path) const
    {
        auto const context
            = file_check_progress(&job.tracker, job.file.path, progress.index, progress.count, job.file.size);
        return spawn_file_hash_check(context, path, job.file.sha256, environment.timing, *environment.files);
    }
};

// Whether the installed file went into staging; a file whose digest is wrong
// or cannot be read is left to the download, and so is one of another size,
// which no digest could match.
Result<bool> reuse_installed_file(FileStep const& step, std::uint64_t installed_size)
{
    TRY(step.report("Проверка существующего файла"));
    if (installed_size != step.job.file.size)
        return false;
    bool const listed = step.job.installed_manifest && step.job.installed_manifest->lists(step.job.file);
    if (!listed) {
        if (auto checked = step.check_digest(step.installed); !checked) {
            if (checked.error() == DOWNLOAD_CANCELLED_TEXT)
                return std::unexpected(std::move(checked).error());
            return false;
        }
    }
    TRY(stage_unchanged_file(step.installed, step.staged, *step.environment.files));
    return true;
}

// Whether a file already in staging is intact; a wrong one is removed.
Result<bool> keep_staged_file(FileStep const& step)
{
    auto& files = *step.environment.files;
    // Nothing at all at the staged path is the common case of a fresh
    // install: one look, and nothing to remove.
    auto const entry = files.status(step.staged, platform::LinkHandling::no_follow);
    if (entry && entry->type == platform::FileType::not_found)
        return false;
    if (!is_regular_file(files, step.staged)) {
        TRY(remove_path(step.staged, files));
        return false;
    }
    TRY(step.report("Проверка файла"));
    if (auto checked = step.check_digest(step.staged); !checked) {
        if (checked.error() == DOWNLOAD_CANCELLED_TEXT)
            return std::unexpected(std::move(checked).error());
        TRY(remove_path(step.staged, files));
        return false;
    }
    return true;
}

} // namespace

Result<void> check_or_fetch_file(GameFileJob const& job, DownloadEnvironment const& environment)
{
    TRY(wait_while_paused(*environment.timing.sleeper, environment.timing.abandon));
    FileStep const step {
        .job = job,
        .environment = environment,
        .staged = TRY(resolve_manifest_file_path(job.staging_dir, job.file.path)),
        .installed = TRY(resolve_manifest_file_path(job.game_dir, job.file.path)),
        .progress = { .index = job.index + 1, .count = job.file_count, .tracker = &job.tracker },
    };
    auto& files = *environment.files;

    // The run's file system walks from the game folder down (walked_from): an
    // installed file behind a link, on the way or at its own name, is no
    // regular file to it, so a folder replaced by a link to a place of
    // someone else's hands over nothing that could change after the check.
    auto const installed = job.reuse == InstalledFileReuse::allowed
        ? files.status(step.installed, platform::LinkHandling::no_follow)
        : Result<platform::FileStatus>(platform::FileStatus {});
    bool const may_reuse
        = installed && installed->type == platform::FileType::regular && !is_regular_file(files, step.staged);
    bool const in_place
        = (may_reuse && TRY(reuse_installed_file(step, installed->size))) || TRY(keep_staged_file(step));
    if (!in_place)
        return download_game_file(*job.window, job.client, job.file, step.staged, step.progress, environment);
    return report_file_intact(*job.window, step.progress, job.file.path, job.file.size);
}

} // namespace tervak::game
