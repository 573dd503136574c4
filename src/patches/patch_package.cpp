#include "patches/patch_package.h"

#include "base/saturating.h"
#include "game/download_engine.h"
#include "game/download_flags.h"
#include "game/manifest_file_path.h"
#include "game/path_removal.h"
#include "game/pause_gate.h"
#include "game/progress_tracker.h"
#include "patches/package_extraction.h"
#include "tervak-patch-format/patch_format_error.h"
#include "tervak-patch-format/safe_relative_path.h"

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>

namespace tervak::patches {
namespace {

Result<std::filesystem::path> join_safe(std::filesystem::path const& base, std::string_view relative_path)
{
    auto joined = patch_format::join_safe_relative_path(base, relative_path);
    if (!joined)
        return failure(patch_format::patch_format_error_text(joined.error()));
    return *std::move(joined);
}

Result<std::vector<std::filesystem::path>> download_volumes(std::shared_ptr<core::EventEmitter> const& window,
    PatchRoute const& route, std::filesystem::path const& workspace, game::ProgressWorkflow workflow,
    PatchPackageEnvironment const& environment)
{
    auto const client = TRY(net::HttpClient::create(environment.downloads.client));
    auto const tracker = game::new_progress_tracker(
        window, route.archive_bytes, workflow, game::ProgressActivity::downloading_update);
    auto const& volumes = route.archive.volumes;
    std::vector<std::filesystem::path> volume_files;
    for (std::size_t position = 0; position < volumes.size(); ++position) {
        if (game::DOWNLOAD_CANCELLED.load())
            return failure(game::DOWNLOAD_CANCELLED_TEXT);
        auto const& volume = volumes[position];
        auto target = TRY(join_safe(workspace, volume.relative_path));
        if (!volume.url)
            return failure("Том tvpak не содержит URL");
        // No chunk size: a volume is asked for in one span and resumed where
        // its partial file ends.
        game::GameManifestFile const entry {
            .path = volume.relative_path,
            .url = *volume.url,
            .size = volume.size,
            .sha256 = volume.sha256,
            .chunk_size = std::nullopt,
        };
        game::DownloadProgress const progress { .index = position + 1,
            .count = volumes.size(),
            .tracker = &tracker,
            .base_bytes = 0,
            .total_bytes = std::max<std::uint64_t>(route.archive_bytes, 1) };
        TRY(game::download_game_file(
            *window, client, entry, target, progress, environment.downloads.download));
        volume_files.push_back(std::move(target));
    }
    return volume_files;
}

// The events of a rebuild that runs while the check of the file before it
// still reports: they go out only once that check has sent its last event,
// so that each file's events come together and in their order. Until then
// the newest waits (each tells all the one before it told) and goes out as
// the check ends.
class EventsAfterCheck final : public core::EventEmitter {
public:
    explicit EventsAfterCheck(std::shared_ptr<core::EventEmitter> window)
        : m_window(std::move(window))
    {
    }

    Result<void> emit(std::string_view event, json::JsonText payload) override
    {
        // Held while handing over, so that none overtakes the one `open`
        // hands over.
        std::lock_guard const lock(m_mutex);
        TRY(std::exchange(m_failed, {}));
        if (!m_open) {
            m_waiting = Waiting { std::string(event), std::move(payload) };
            return {};
        }
        return m_window->emit(event, std::move(payload));
    }

    // The check has reported all it will; a failure to hand over the event
    // that waited is the rebuild's, at its next event.
    void open()
    {
        std::lock_guard const lock(m_mutex);
        m_open = true;
        if (auto waiting = std::exchange(m_waiting, std::nullopt))
            m_failed = m_window->emit(waiting->event, std::move(waiting->payload));
    }

private:
    struct Waiting {
        std::string event;
        json::JsonText payload;
    };

    std::shared_ptr<core::EventEmitter> const m_window;
    std::mutex m_mutex;
    bool m_open = false;
    std::optional<Waiting> m_waiting;
    Result<void> m_failed;
};

// The one rebuilt file whose check still runs, and what the checks so far
// gave: the patched paths, and a line on the diagnostic stream for each file
// that fell back to its whole download.
class PlacementsInFlight {
public:
    explicit PlacementsInFlight(std::ostream* diagnostics)
        : m_diagnostics(diagnostics)
    {
    }
    PlacementsInFlight(PlacementsInFlight const&) = delete;
    PlacementsInFlight& operator=(PlacementsInFlight const&) = delete;
    // A phase that ends early still waits for the check under way.
    ~PlacementsInFlight() { (void)collect(); }

    void start(std::string path, std::shared_ptr<core::EventEmitter> const& window,
        game::ProgressWorkflow workflow, VcdiffPatchFile file, VcdiffEnvironment const& environment)
    {
        m_path = std::move(path);
        m_next_events = std::make_shared<EventsAfterCheck>(window);
        m_placement = start_vcdiff_placement(
            window, workflow, std::move(file), environment, [next = m_next_events] { next->open(); });
    }

    // Where the next rebuild reports: after the check under way, if any.
    std::shared_ptr<core::EventEmitter> events_after(std::shared_ptr<core::EventEmitter> const& window) const
    {
        if (!m_placement.valid())
            return window;
        return m_next_events;
    }

    // Waits for the check under way; fails only with the player's cancel.
    Result<void> collect()
    {
        if (!m_placement.valid())
            return {};
        auto const placed = m_placement.get();
        if (placed) {
            m_patched.insert(m_path);
            return {};
        }
        if (placed.error() == game::DOWNLOAD_CANCELLED_TEXT)
            return failure(game::DOWNLOAD_CANCELLED_TEXT);
        fall_back(m_path, placed.error());
        return {};
    }

    void fall_back(std::string const& path, std::string const& error) const
    {
        *m_diagnostics << ("Patch file fallback for " + path + ": " + error + "\n");
    }

    // The phase's own failure, once the check under way has ended: a cancel
    // it met comes first.
    template<class T>
    Result<T> unless_cancelled(Result<T> result)
    {
        if (!result)
            TRY(collect());
        return result;
    }
    Result<std::set<std::string>> failed(std::string text)
    {
        TRY(collect());
        return failure(std::move(text));
    }

    std::set<std::string> patched() const { return m_patched; }

private:
    std::ostream* m_diagnostics;
    std::string m_path;
    std::shared_ptr<EventsAfterCheck> m_next_events;
    std::future<Result<void>> m_placement;
    std::set<std::string> m_patched;
};

Result<VcdiffPatchFile> patch_file(patch_format::PatchIndexEntry const& entry,
    std::filesystem::path const& game_dir, std::filesystem::path const& staging_dir,
    std::filesystem::path const& extraction_dir, std::size_t position, std::size_t count,
    std::uint64_t done_bytes, PatchRoute const& route)
{
    VcdiffPatchFile file { .base = TRY(game::resolve_manifest_file_path(game_dir, entry.path)),
        .output = TRY(game::resolve_manifest_file_path(staging_dir, entry.path)),
        .target = *entry.target,
        .index = position + 1,
        .count = count,
        .done_bytes = done_bytes,
        .total_bytes = route.target_bytes };
    file.delta = TRY(join_safe(extraction_dir, entry.patch->relative_path));
    return file;
}

// The patched paths of the unpacking and patching phase, or why the package
// as a whole could not be applied.
Result<std::set<std::string>> unpack_and_patch(std::shared_ptr<core::EventEmitter> const& window,
    PatchRoute const& route, PatchPackage const& package, std::filesystem::path const& game_dir,
    std::filesystem::path const& staging_dir, game::ProgressWorkflow workflow,
    PatchPackageEnvironment const& environment)
{
    if (game::DOWNLOAD_CANCELLED.load())
        return failure(game::DOWNLOAD_CANCELLED_TEXT);
    auto const extraction_dir = package.workspace / "extracted";
    TRY(package_extraction_job(route, package.volume_files, extraction_dir,
        ExtractionReporting { .emitter = window, .workflow = workflow },
        *environment.downloads.download.files));
    // The check of each rebuilt file runs on a thread of its own while the
    // tool rebuilds the next one; the tool itself runs for one file at a time.
    PlacementsInFlight placements(environment.downloads.download.diagnostics);
    std::uint64_t done_bytes = 0;
    auto const count = route.entries.size();
    for (std::size_t position = 0; position < count; ++position) {
        TRY(placements.unless_cancelled(game::wait_while_paused(*environment.vcdiff.sleeper)));
        auto const& entry = route.entries[position];
        // The plan keeps only entries with both; anything else is a fault of
        // the caller, which the package as a whole answers for.
        if (!entry.target || !entry.patch)
            return placements.failed("patch plan entry without target or patch: " + entry.path);
        auto file = TRY(placements.unless_cancelled(
            patch_file(entry, game_dir, staging_dir, extraction_dir, position, count, done_bytes, route)));
        auto const rebuilt = TRY(placements.unless_cancelled(
            vcdiff_rebuild_job(placements.events_after(window), workflow, file, environment.vcdiff)));
        TRY(placements.collect());
        if (rebuilt) {
            // Counted before its check has ended: the next file's percentages
            // take the rebuilt one as done.
            done_bytes = base::saturating_add(done_bytes, entry.target->size);
            placements.start(entry.path, window, workflow, std::move(file), environment.vcdiff);
        } else if (rebuilt.error() == game::DOWNLOAD_CANCELLED_TEXT) {
            return failure(game::DOWNLOAD_CANCELLED_TEXT);
        } else {
            placements.fall_back(entry.path, rebuilt.error());
        }
    }
    TRY(placements.collect());
    return placements.patched();
}

// Takes away what the route may have staged, so the whole-file download
// starts from nothing; only a path that cannot be formed stops it.
Result<void> remove_staged_outputs(
    PatchRoute const& route, std::filesystem::path const& staging_dir, platform::FileSystem& files)
{
    for (auto const& entry : route.entries) {
        auto const staged = TRY(game::resolve_manifest_file_path(staging_dir, entry.path));
        (void)game::remove_path(staged, files);
        (void)game::remove_path(partial_patch_output_path(staged), files);
    }
    return {};
}

} // namespace

std::filesystem::path patch_workspace(std::filesystem::path const& staging_dir)
{
    return staging_dir / ".patch-work";
}

Result<PatchPackage> download_patch_package(std::shared_ptr<core::EventEmitter> window,
    PatchRoute const& route, std::filesystem::path const& staging_dir, game::ProgressWorkflow workflow,
    PatchPackageEnvironment const& environment)
{
    auto const workspace = patch_workspace(staging_dir);
    auto& files = *environment.downloads.download.files;
    TRY(game::remove_path(workspace, files));
    TRY_WITH_PREFIX("Не удалось создать patch workspace: ", files.create_directories(workspace));
    auto volume_files = download_volumes(window, route, workspace, workflow, environment);
    if (!volume_files) {
        (void)game::remove_path(workspace, files);
        return std::unexpected(volume_files.error());
    }
    return PatchPackage { .workspace = workspace, .volume_files = *std::move(volume_files) };
}

Result<std::set<std::string>> apply_patch_package(std::shared_ptr<core::EventEmitter> window,
    PatchRoute const& route, PatchPackage package, std::filesystem::path const& game_dir,
    std::filesystem::path const& staging_dir, game::ProgressWorkflow workflow,
    PatchPackageEnvironment const& environment)
{
    auto const phase = unpack_and_patch(window, route, package, game_dir, staging_dir, workflow, environment);
    (void)game::remove_path(package.workspace, *environment.downloads.download.files);
    if (phase)
        return *phase;
    // The extraction reports a cancel inside its own failure text; a phase
    // that failed while the player's cancel stands is that cancel, not a
    // broken package.
    if (phase.error() == game::DOWNLOAD_CANCELLED_TEXT || game::DOWNLOAD_CANCELLED.load())
        return failure(game::DOWNLOAD_CANCELLED_TEXT);
    *environment.downloads.download.diagnostics
        << "Patch archive fallback to full download: " << phase.error() << '\n';
    TRY(remove_staged_outputs(route, staging_dir, *environment.downloads.download.files));
    return std::set<std::string> {};
}

} // namespace tervak::patches
