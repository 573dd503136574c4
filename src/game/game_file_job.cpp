/*
 * Turns manifest entries into the work items of a file check and answers what the installed game
 * already has. Both job makers walk a list of borrowed entries through a `next` cursor kept in the
 * caller's struct, so the manifest behind the list must outlive the walk. The installed-file index
 * and the absent roots are built beforehand and then shared by the jobs through pointers.
 */
#include "game/game_file_job.h"

#include "base/ascii_case.h"
#include "game/manifest_roots.h"

#include <algorithm>

namespace tervak::game {

InstalledFileIndex::InstalledFileIndex(GameManifest manifest)
    : m_owned(std::move(manifest))
{
    // Indexes the member, not the moved-from parameter: keys and pointers refer to strings and
    // entries inside the manifest, which must stay in place.
    index(*m_owned);
}

InstalledFileIndex::InstalledFileIndex(Borrowed borrowed) { index(borrowed.manifest); }

void InstalledFileIndex::index(GameManifest const& manifest)
{
    m_by_path.reserve(manifest.files.size());
    for (auto const& entry : manifest.files)
        m_by_path.emplace(entry.path, &entry);
}

bool InstalledFileIndex::lists(GameManifestFile const& file) const
{
    // Duplicate paths are all kept, so one match is enough: with a path listed at sizes 10 and 20,
    // a file of size 20 and the same digest is found.
    auto const [first, last] = m_by_path.equal_range(file.path);
    return std::any_of(first, last, [&](auto const& listed) {
        return listed.second->size == file.size
            && base::equal_ignoring_ascii_case(listed.second->sha256, file.sha256);
    });
}

AbsentRoots AbsentRoots::of(std::vector<GameManifestFile const*> const& files,
    std::filesystem::path const& game_dir, platform::FileSystem& file_system)
{
    AbsentRoots absent;
    std::set<std::string_view> looked_at;
    for (auto const* const file : files) {
        auto const root = root_of_path(file->path);
        // The name test comes first, so a root that fails it is never looked up; a failed insert
        // means an earlier file shared the root.
        if (!is_plain_root_name(root) || !looked_at.insert(root).second)
            continue;
        auto const status = file_system.status(game_dir / root, platform::LinkHandling::no_follow);
        // A failed status leaves the root out, so `holds` answers false for its files.
        if (status && status->type == platform::FileType::not_found)
            absent.m_roots.emplace(root);
    }
    return absent;
}

bool AbsentRoots::holds(std::string_view path) const { return m_roots.contains(root_of_path(path)); }

std::vector<GameManifestFile const*> files_not_in_set(
    std::vector<GameManifestFile> const& files, std::set<std::string> const& skip)
{
    std::vector<GameManifestFile const*> kept;
    kept.reserve(files.size());
    for (auto const& file : files)
        if (!skip.contains(file.path))
            kept.push_back(&file);
    return kept;
}

std::optional<GameFileJob> next_verify_file_job(VerifyFileJobs& jobs)
{
    if (jobs.next >= jobs.checked.size())
        return std::nullopt;
    // The cursor is a plain integer, so calls on one `jobs` must not overlap.
    auto const index = jobs.next++;
    return GameFileJob {
        .index = index,
        .file = *jobs.checked[index],
        .client = jobs.client,
        .installed_manifest = jobs.installed_manifest,
        .game_dir = jobs.game_dir,
        .staging_dir = jobs.staging_dir,
        .tracker = clone_progress_tracker(jobs.tracker),
        .reuse = jobs.reuse,
        .absent_roots = jobs.absent_roots,
        .file_count = jobs.checked.size(),
        .window = jobs.window,
        .places = jobs.places,
        .place = jobs.places ? jobs.places->index_of(*jobs.checked[index]) : 0,
        .staging_fresh = jobs.staging_fresh,
    };
}

std::optional<PatchedFileJob> next_patch_file_job(PatchFileJobs& jobs)
{
    // With three files the positions are 0, 1 and 2; further calls return none and leave `next` at
    // 3.
    if (jobs.next >= jobs.files.size())
        return std::nullopt;
    auto const index = jobs.next++;
    auto const& file = *jobs.files[index];
    return PatchedFileJob {
        .folder = jobs.staging_dir,
        .path = file.path,
        .size = file.size,
        .sha256 = file.sha256,
        .position = index,
        .count = jobs.files.size(),
        .tracker = clone_progress_tracker(jobs.tracker),
    };
}

} // namespace tervak::game
