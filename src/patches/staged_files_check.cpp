#include "patches/staged_files_check.h"

#include "base/saturating.h"
#include "game/download_engine.h"
#include "game/download_flags.h"
#include "game/file_job_runner.h"
#include "game/manifest_file_path.h"
#include "game/patched_file_check.h"
#include "game/path_removal.h"
#include "game/pause_gate.h"
#include "net/http_client.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tervak::patches {
namespace {

constexpr std::size_t files_in_flight = 3;

std::uint64_t total_size(std::vector<game::GameManifestFile> const& files)
{
    return base::saturating_sum(files, [](game::GameManifestFile const& file) { return file.size; });
}

Result<void> emit_final_check_event(game::ProgressTracker const& tracker, std::string message)
{
    return game::report_current_progress(tracker, "checking_files", std::move(message));
}

// What is known of the staged copy of a file that proved wrong.
enum class StagedCopy { proved_wrong, not_looked_at };

// The new download of a file that the final check found wrong. A present file
// is taken at the installed manifest's word, unread (linked into staging, or
// left in place by a repair), so this is where a damaged one is repaired; the
// client is made at the first file that needs it, since an intact game needs
// none.
class StagedFileRefetch {
public:
    explicit StagedFileRefetch(game::FileCheckServices const& services)
        : m_services(services)
    {
    }

    // `job` names the file in the staging folder. A file that proved wrong
    // there goes first; one that proved wrong where a repair left it has no
    // part in what is staged, and an intact copy there is kept. Answers the
    // bytes the download counted into the final check's progress, its share
    // of the file.
    Result<std::uint64_t> fetch_again(game::GameManifestFile const& file, game::PatchedFileJob const& job,
        std::string const& why, std::stop_token const& abandon, StagedCopy staged_copy)
    {
        auto const& download = m_services.environment.download;
        *download.diagnostics << ("Game file integrity check failed for " + file.path
            + " (final check): " + why + "\n");
        auto const staged = TRY(game::resolve_manifest_file_path(job.folder, file.path));
        if (staged_copy == StagedCopy::proved_wrong)
            TRY(game::remove_path(staged, *download.files));
        auto const client = TRY(shared_client());
        // Counted in the final check as it comes, so that its bar goes on
        // through the download; the check counts only the rest of the file.
        auto const tracker = game::counting_share(job.tracker);
        game::DownloadProgress const progress {
            .index = job.position + 1, .count = job.count, .tracker = &tracker
        };
        auto environment = download;
        environment.timing.abandon = abandon;
        TRY(game::download_game_file(*m_services.window, client, file, staged, progress, environment));
        return tracker.counted_through();
    }

private:
    Result<net::HttpClient> shared_client()
    {
        std::lock_guard const lock(m_mutex);
        if (!m_client)
            m_client = net::HttpClient::create(m_services.environment.client);
        return *m_client;
    }

    game::FileCheckServices const& m_services;
    std::mutex m_mutex;
    std::optional<Result<net::HttpClient>> m_client;
};

// Where one file of the final check lies: in the staging folder, or, when a
// repair left it in place, in the game folder.
struct CheckedFile {
    game::GameManifestFile const& file;
    std::filesystem::path const& staging_dir;
    game::FilePlaces* places = nullptr; // a repair's, with the file's position in them
    std::size_t index = 0;

    bool in_place() const { return places && places->in_place(index); }
};

// Proves one staged file; one that proves wrong is fetched again and proved
// once more, whose failure is the file's.
Result<void> check_staged_file(game::PatchedFileJob const& job, CheckedFile const& checked,
    StagedFileRefetch& refetch, game::Sleeper& sleeper, std::stop_token const& abandon)
{
    std::uint64_t fetched = 0;
    auto proved = game::prove_patched_file(job, sleeper, abandon);
    if (!proved) {
        if (proved.error() == game::DOWNLOAD_CANCELLED_TEXT)
            return proved;
        bool const was_in_place = checked.in_place();
        auto staged_job = job;
        staged_job.folder = checked.staging_dir;
        fetched = TRY(refetch.fetch_again(checked.file, staged_job, proved.error(), abandon,
            was_in_place ? StagedCopy::not_looked_at : StagedCopy::proved_wrong));
        if (was_in_place)
            checked.places->move_to_staging(checked.index);
        TRY(game::prove_patched_file(staged_job, sleeper, abandon));
    }
    return game::report_patched_file_proved(job, fetched);
}

// One job per file in manifest order, each built as a place frees up.
game::NextFileJob final_check_jobs(std::vector<game::GameManifestFile> const& files,
    std::filesystem::path const& staging_dir, game::ProgressTracker const& tracker,
    std::shared_ptr<StagedFileRefetch> const& refetch, game::DownloadEnvironment const& download,
    std::optional<FilesInPlace> const& in_place)
{
    auto next = std::make_shared<std::size_t>(0);
    return [&files, staging_dir, tracker, next, refetch, &download,
               in_place]() -> std::optional<game::FileJobStep> {
        if (*next >= files.size())
            return std::nullopt;
        auto const position = (*next)++;
        auto const& file = files[position];
        CheckedFile const checked { .file = file,
            .staging_dir = staging_dir,
            .places = in_place ? &in_place->places : nullptr,
            .index = position };
        game::PatchedFileJob job { .folder = checked.in_place() ? in_place->game_dir : staging_dir,
            .path = file.path,
            .size = file.size,
            .sha256 = file.sha256,
            .position = position,
            .count = files.size(),
            .tracker = game::clone_progress_tracker(tracker),
            .files = download.files };
        return [job = std::move(job), checked, refetch](std::stop_token const& abandon) {
            return check_staged_file(job, checked, *refetch, game::system_sleeper(), abandon);
        };
    };
}

Result<void> verify_files(game::FileCheckServices const& services,
    std::vector<game::GameManifestFile> const& files, std::filesystem::path const& staging_dir,
    game::ProgressWorkflow workflow, std::optional<FilesInPlace> const& in_place)
{
    auto const& download = services.environment.download;
    auto const tracker = game::new_progress_tracker(
        services.window, total_size(files), workflow, game::ProgressActivity::verifying_game_files);
    TRY(emit_final_check_event(tracker, "Итоговая проверка файлов игры"));
    auto const refetch = std::make_shared<StagedFileRefetch>(services);
    TRY(game::run_file_jobs(
        final_check_jobs(files, staging_dir, tracker, refetch, download, in_place), files_in_flight));
    TRY(game::wait_while_paused());
    return emit_final_check_event(tracker, "Проверка файлов игры завершена");
}

} // namespace

Result<void> verify_staged_files(game::FileCheckServices const& services,
    std::vector<game::GameManifestFile> const& files, std::filesystem::path const& staging_dir,
    game::ProgressWorkflow workflow)
{
    return verify_files(services, files, staging_dir, workflow, std::nullopt);
}

Result<void> verify_staged_files(game::FileCheckServices const& services,
    std::vector<game::GameManifestFile> const& files, std::filesystem::path const& staging_dir,
    game::ProgressWorkflow workflow, FilesInPlace const& in_place)
{
    return verify_files(services, files, staging_dir, workflow, in_place);
}

} // namespace tervak::patches
