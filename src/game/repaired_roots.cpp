/*
 * Completes, in staging, each root that has at least one file not in place. stage_repaired_roots
 * gathers those roots, files_to_link picks their files that are in place, and link_into_staging
 * hands the picks to run_file_jobs one by one. The picks are pointers into the list held by
 * `places`, so that list must not change during the call.
 */
#include "game/repaired_roots.h"

#include "game/file_job_runner.h"
#include "game/manifest_file_path.h"
#include "game/manifest_roots.h"
#include "game/pause_gate.h"
#include "game/update_staging.h"

#include <set>
#include <string_view>

namespace tervak::game {

namespace {

constexpr std::size_t files_in_flight = 3;

// The files left in place that lie in one of `roots`.
std::vector<GameManifestFile const*> files_to_link(
    FilePlaces const& places, std::set<std::string_view> const& roots)
{
    std::vector<GameManifestFile const*> files;
    auto const& all = places.files();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (places.in_place(i) && roots.contains(root_of_path(all[i].path)))
            files.push_back(&all[i]);
    return files;
}

Result<void> link_into_staging(FileSyncRun const& run, std::vector<GameManifestFile const*> const& files,
    DownloadEnvironment const& environment)
{
    // The jobs are all built within this call, so the count lives here.
    std::size_t next = 0;
    return run_file_jobs(
        [&]() -> std::optional<FileJobStep> {
            if (next >= files.size())
                return std::nullopt;
            // Binds the manifest entry itself and moves `next` on at once, so a job that runs
            // later still handles its own file.
            auto const& file = *files[next++];
            return [&run, &file, &environment](std::stop_token const& abandon) -> Result<void> {
                TRY(wait_while_paused(*environment.timing.sleeper, abandon));
                auto const installed = TRY(resolve_manifest_file_path(run.game_dir, file.path));
                auto const staged = TRY(resolve_manifest_file_path(run.staging_dir, file.path));
                return stage_unchanged_file(installed, staged, *environment.files);
            };
        },
        files_in_flight, environment.timing.abandon);
}

} // namespace

Result<std::vector<std::string>> stage_repaired_roots(
    FileSyncRun const& run, FilePlaces const& places, DownloadEnvironment const& environment)
{
    // With roots A and B, one file of A not in place and all of B in place, only A enters the set:
    // A's other files are linked and B is skipped.
    std::set<std::string_view> repaired;
    auto const& all = places.files();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (!places.in_place(i))
            repaired.insert(root_of_path(all[i].path));
    if (repaired.empty())
        return std::vector<std::string> {};
    TRY(link_into_staging(run, files_to_link(places, repaired), environment));
    // The set yields each root once, in sorted order; the strings are copies that do not depend on
    // `places`.
    return std::vector<std::string>(repaired.begin(), repaired.end());
}

} // namespace tervak::game
