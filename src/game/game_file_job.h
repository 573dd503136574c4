#pragma once

#include "core/event_emitter.h"
#include "game/file_places.h"
#include "game/game_manifest.h"
#include "game/installed_file_reuse.h"
#include "game/patched_file_check.h"
#include "game/progress_tracker.h"
#include "net/http_client.h"
#include "platform/file_system.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tervak::game {

// The installed manifest as the file jobs ask it, once per file: does it
// list this path with this size and digest (ASCII case ignored)? Built once
// per check and shared, so that a game of many files costs no quadratic scan.
class InstalledFileIndex {
public:
    // An index of its own copy of the manifest.
    explicit InstalledFileIndex(GameManifest manifest);
    // An index into a manifest that outlives it: a game of many files has a
    // large manifest, and the check's caller holds it already.
    struct Borrowed {
        GameManifest const& manifest;
    };
    explicit InstalledFileIndex(Borrowed borrowed);
    // The index points into the manifest.
    InstalledFileIndex(InstalledFileIndex const&) = delete;
    InstalledFileIndex& operator=(InstalledFileIndex const&) = delete;

    bool lists(GameManifestFile const& file) const;

private:
    void index(GameManifest const& manifest);

    std::optional<GameManifest> m_owned;
    std::unordered_multimap<std::string_view, GameManifestFile const*> m_by_path;
};

// The roots of a check's files that the game folder lacks, each looked at
// once when the check begins: nothing below them is installed, so a fresh
// install looks for no installed file. Nothing that runs during the check
// makes a root of the game folder; the commit comes after it.
class AbsentRoots {
public:
    // A root whose attributes cannot be read, or that is there in any form
    // (a link included), does not count as absent.
    static AbsentRoots of(std::vector<GameManifestFile const*> const& files,
        std::filesystem::path const& game_dir, platform::FileSystem& file_system);

    // Whether the manifest path lies in an absent root.
    bool holds(std::string_view path) const;

private:
    std::set<std::string, std::less<>> m_roots;
};

// One file of a parallel check, verify-and-sync form: everything its step
// needs, its own or shared with the other jobs of the check.
struct GameFileJob {
    std::uint64_t index = 0; // position in the checked list, from 0; messages show index + 1
    GameManifestFile file;
    net::HttpClient client; // the check's one client; copies share its connections
    std::shared_ptr<InstalledFileIndex const> installed_manifest; // none without an installed manifest
    std::filesystem::path game_dir;
    std::filesystem::path staging_dir;
    ProgressTracker tracker; // a clone sharing the check's counters
    InstalledFileReuse reuse = InstalledFileReuse::forbidden;
    std::shared_ptr<AbsentRoots const> absent_roots {}; // none: every root is looked in
    std::uint64_t file_count = 0;
    std::shared_ptr<core::EventEmitter> window; // where the step and its download emit
    // A repair's places, where an intact installed file is left and marked
    // (at `place`, the file's position in the target); none elsewhere.
    FilePlaces* places = nullptr;
    std::size_t place = 0;
    // The staging folder was not there when the check began: nothing of an
    // earlier run can lie in it, staged or partial.
    bool staging_fresh = false;
};

// The entries of `files` whose path is not in `skip` (byte for byte), in
// manifest order; they are borrowed from `files`.
std::vector<GameManifestFile const*> files_not_in_set(
    std::vector<GameManifestFile> const& files, std::set<std::string> const& skip);

// The jobs of one check in list order, each built only when its step is
// about to start.
struct VerifyFileJobs {
    std::vector<GameManifestFile const*> checked;
    net::HttpClient client;
    std::shared_ptr<InstalledFileIndex const> installed_manifest;
    std::filesystem::path game_dir;
    std::filesystem::path staging_dir;
    ProgressTracker tracker;
    InstalledFileReuse reuse = InstalledFileReuse::forbidden;
    std::shared_ptr<AbsentRoots const> absent_roots {};
    std::shared_ptr<core::EventEmitter> window;
    FilePlaces* places = nullptr;
    bool staging_fresh = false;
    std::size_t next = 0;
};

// The job of the next entry, numbered from 0, or none when the list is done.
std::optional<GameFileJob> next_verify_file_job(VerifyFileJobs& jobs);

// The final check's jobs (the patch-check form, PatchedFileJob): the files to
// prove, the staging folder they lie in and the check's tracker.
struct PatchFileJobs {
    std::vector<GameManifestFile const*> files;
    std::filesystem::path staging_dir;
    ProgressTracker tracker;
    std::size_t next = 0;
};

// The job of the next file, numbered from 0, or none when the list is done.
std::optional<PatchedFileJob> next_patch_file_job(PatchFileJobs& jobs);

} // namespace tervak::game
