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

bool is_listed(GameFileJob const& job)
{
    return job.installed_manifest && job.installed_manifest->lists(job.file);
}

// Whether a repair leaves the installed file where it is, for the final check
// to read it there: one at its listed size (a repair's target is the installed
// manifest, so it lists every file it checks). Whatever an earlier run staged
// for it does not matter then.
Result<bool> leave_installed_file_in_place(FileStep const& step, std::uint64_t installed_size)
{
    if (!step.job.places || installed_size != step.job.file.size)
        return false;
    TRY(step.report("Проверка существующего файла"));
    step.job.places->leave_in_place(step.job.place);
    return true;
}

// Whether the installed file went into staging; a file whose digest is wrong
// or cannot be read is left to the download, and so is one of another size,
// which no digest could match.
Result<bool> reuse_installed_file(FileStep const& step, std::uint64_t installed_size)
{
    TRY(step.report("Проверка существующего файла"));
    if (installed_size != step.job.file.size)
        return false;
    if (!is_listed(step.job)) {
        if (auto checked = step.check_digest(step.installed); !checked) {
            if (checked.error() == DOWNLOAD_CANCELLED_TEXT)
                return std::unexpected(std::move(checked).error());
            return false;
        }
    }
    TRY(stage_unchanged_file(step.installed, step.staged, *step.environment.files));
    return true;
}

// Whether a file already in staging (`entry`, looked at without following a
// link) is intact; a wrong one, or anything else at its name, is removed.
Result<bool> keep_staged_file(FileStep const& step, platform::FileStatus const& entry)
{
    auto& files = *step.environment.files;
    if (entry.type == platform::FileType::not_found)
        return false;
    if (entry.type != platform::FileType::regular) {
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

// What is at the staged path, looked at once: nothing at all is the common
// case of a fresh install, and a staging folder that this run made holds
// nothing to look for. A name that cannot be looked at counts as something
// in the way, which the removal then reports.
platform::FileStatus staged_entry(FileStep const& step)
{
    if (step.job.staging_fresh)
        return {};
    auto const entry = step.environment.files->status(step.staged, platform::LinkHandling::no_follow);
    return entry ? *entry : platform::FileStatus { .type = platform::FileType::other };
}

// What is at the installed path. A root that the game folder lacks holds no
// installed file, and the look is spared.
Result<platform::FileStatus> installed_entry(FileStep const& step)
{
    if (step.job.reuse != InstalledFileReuse::allowed
        || (step.job.absent_roots && step.job.absent_roots->holds(step.job.file.path)))
        return platform::FileStatus {};
    return step.environment.files->status(step.installed, platform::LinkHandling::no_follow);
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

    // The run's file system walks from the game folder down (walked_from): an
    // installed file behind a link, on the way or at its own name, is no
    // regular file to it, so a folder replaced by a link to a place of
    // someone else's hands over nothing that could change after the check.
    auto const installed = installed_entry(step);
    bool const installed_regular = installed && installed->type == platform::FileType::regular;
    if (installed_regular && TRY(leave_installed_file_in_place(step, installed->size)))
        return report_file_intact(*job.window, step.progress, job.file.path, job.file.size);
    auto const staged = staged_entry(step);
    if (installed_regular && staged.type != platform::FileType::regular
        && TRY(reuse_installed_file(step, installed->size)))
        return report_file_intact(*job.window, step.progress, job.file.path, job.file.size);
    if (TRY(keep_staged_file(step, staged)))
        return report_file_intact(*job.window, step.progress, job.file.path, job.file.size);
    // Whatever was at the staged path is gone by now.
    auto const known = job.staging_fresh ? KnownTarget::absent_without_partial : KnownTarget::absent;
    return download_game_file(
        *job.window, job.client, job.file, step.staged, step.progress, environment, known);
}

} // namespace tervak::game
