#include "game/manifest_file_check.h"

#include "base/saturating.h"
#include "game/check_or_fetch_file.h"
#include "game/file_job_runner.h"
#include "game/game_file_job.h"
#include "game/manifest_file_path.h"
#include "game/pause_gate.h"

#include <string_view>
#include <unordered_map>

namespace tervak::game {

namespace {

constexpr std::size_t files_in_flight = 3;

std::uint64_t total_size(std::vector<GameManifestFile const*> const& files)
{
    return base::saturating_sum(files, [](GameManifestFile const* file) { return file->size; });
}

ProgressTracker check_tracker(std::shared_ptr<core::EventEmitter> window, std::uint64_t total,
    GoalEmitter goals, ProgressWorkflow workflow, MonotonicClock const& clock)
{
    auto tracker = new_progress_tracker(
        std::move(window), total, workflow, ProgressActivity::reconciling_files, clock);
    if (workflow == ProgressWorkflow::install && goals)
        tracker = attach_goal_handle(std::move(tracker), std::move(goals));
    return tracker;
}

// Each job is built when a place frees up, and runs with the run's
// abandonment in its own copy of the environment.
Result<void> run_verify_jobs(VerifyFileJobs& jobs, DownloadEnvironment const& environment)
{
    return run_file_jobs(
        [&]() -> std::optional<FileJobStep> {
            auto job = next_verify_file_job(jobs);
            if (!job)
                return std::nullopt;
            return [&environment, job = std::move(*job)](std::stop_token const& abandon) {
                auto own = environment;
                own.timing.abandon = abandon;
                return check_or_fetch_file(job, own);
            };
        },
        files_in_flight, environment.timing.abandon);
}

} // namespace

Result<void> refuse_duplicate_paths(std::vector<GameManifestFile> const& files)
{
    std::vector<std::string> compared;
    compared.reserve(files.size());
    std::unordered_map<std::string_view, std::size_t> occurrences;
    occurrences.reserve(files.size());
    for (auto const& file : files)
        compared.push_back(comparable_manifest_path(file.path));
    for (auto const& path : compared)
        ++occurrences[path];
    for (std::size_t i = 0; i < files.size(); ++i)
        if (occurrences[compared[i]] > 1)
            return failure("Manifest содержит повторяющийся путь: " + files[i].path);
    return {};
}

namespace {

// Whether the run's staging folder is known to be absent: then nothing of an
// earlier run lies in it. One whose attributes cannot be read may hold
// anything.
bool staging_absent(FileSyncRun const& run, platform::FileSystem& files)
{
    auto const status = files.status(run.staging_dir, platform::LinkHandling::no_follow);
    return status && status->type == platform::FileType::not_found;
}

Result<void> check_files(FileSyncRun const& run, FileCheckServices const& services,
    std::set<std::string> const& skip, FilePlaces* places)
{
    TRY(refuse_duplicate_paths(run.target.files));
    auto checked = files_not_in_set(run.target.files, skip);
    auto const total = total_size(checked);

    // The installed manifest's word is taken for a present file: the final
    // check reads every file, and fetches again one that proves wrong, so a
    // file is read once and a damaged one still repaired in the same run. A
    // repair (given `places`) checks against the installed manifest itself,
    // which lists every file it checks: it needs no index to ask.
    std::shared_ptr<InstalledFileIndex const> installed;
    if (auto const* const listed = previous_manifest(run); listed && !places)
        installed = std::make_shared<InstalledFileIndex const>(InstalledFileIndex::Borrowed { *listed });
    auto client = TRY(net::HttpClient::create(services.environment.client));
    auto const& download = services.environment.download;
    auto& files = *download.files;
    std::shared_ptr<AbsentRoots const> absent_roots;
    if (run.reuse == InstalledFileReuse::allowed)
        absent_roots = std::make_shared<AbsentRoots const>(AbsentRoots::of(checked, run.game_dir, files));
    bool const staging_fresh = staging_absent(run, files);
    auto window = services.window;
    auto tracker = check_tracker(window, total, services.goals, run.workflow, *download.timing.clock);

    TRY(report_current_progress(tracker, "checking_files", "Подготовка списка файлов для проверки"));
    VerifyFileJobs jobs {
        .checked = std::move(checked),
        .client = std::move(client),
        .installed_manifest = std::move(installed),
        .game_dir = run.game_dir,
        .staging_dir = run.staging_dir,
        .tracker = tracker,
        .reuse = run.reuse,
        .absent_roots = std::move(absent_roots),
        .window = std::move(window),
        .places = places,
        .staging_fresh = staging_fresh,
    };
    TRY(run_verify_jobs(jobs, download));
    TRY(wait_while_paused(*download.timing.sleeper, download.timing.abandon));
    return report_current_progress(tracker, "checking_files", "Все файлы игры проверены");
}

} // namespace

Result<void> check_manifest_files(
    FileSyncRun const& run, FileCheckServices const& services, std::set<std::string> const& skip)
{
    return check_files(run, services, skip, nullptr);
}

Result<void> check_installed_files_in_place(
    FileSyncRun const& run, FileCheckServices const& services, FilePlaces& places)
{
    return check_files(run, services, {}, &places);
}

} // namespace tervak::game
