#pragma once

#include "core/data_folder.h"
#include "core/persisted_state_store.h"
#include "core/sha256_hex.h"
#include "game/game_manifest.h"
#include "game/installed_game_manifest.h"
#include "game/installed_manifest_save.h"
#include "game/manifest_file_path.h"
#include "game/update_staging.h"
#include "game/update_transaction.h"
#include "support/fault_injecting_file_system.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One installed game version and the next one staged beside it, for the
// commit and recovery tests. The new version changes a file deep in one root,
// keeps a large file (staged as a hard link), changes a top-level file, adds a
// root of its own, and leaves out a root of the old version.
namespace tervak::test {

// Relative path (with "/") to "<folder>", "<link>" or the file's bytes.
using TreeSnapshot = std::map<std::string, std::string>;

// The game tree without the update area.
inline TreeSnapshot snapshot_tree(std::filesystem::path const& root)
{
    TreeSnapshot tree;
    std::filesystem::recursive_directory_iterator walk(root), end;
    for (; walk != end; ++walk) {
        auto const relative = walk->path().lexically_relative(root).generic_string();
        if (relative == game::update_area_name) {
            walk.disable_recursion_pending();
            continue;
        }
        if (walk->is_symlink())
            tree[relative] = "<link>";
        else if (walk->is_directory())
            tree[relative] = "<folder>";
        else
            tree[relative] = read_whole_file(walk->path());
    }
    return tree;
}

struct FixtureFile {
    std::string path;
    std::string content;
};

inline game::GameManifest fixture_manifest(std::string version, std::vector<FixtureFile> const& files)
{
    game::GameManifest manifest;
    manifest.game_version = std::move(version);
    for (auto const& file : files)
        manifest.files.push_back(game::GameManifestFile { file.path,
            "https://cdn.test/" + game::normalise_manifest_path(file.path), file.content.size(),
            core::sha256_hex(file.content), std::nullopt });
    return manifest;
}

inline void write_files(std::filesystem::path const& root, std::vector<FixtureFile> const& files)
{
    for (auto const& file : files)
        write_fixture_file(root, game::normalise_manifest_path(file.path), file.content);
}

class UpdateFixture {
public:
    UpdateFixture()
    {
        // The recovery accepts only a record of the game folder the state names.
        auto state = core::default_persisted_state();
        state.install_dir = game_dir.parent_path().string();
        EXPECT_TRUE(core::save_persisted_state(state));
        write_files(game_dir, old_files);
        write_files(game_dir, unlisted_files);
        EXPECT_TRUE(game::save_installed_manifest(old_manifest));
        old_tree = snapshot_tree(game_dir);
        stage_new_version();
        new_tree = expected_new_tree();
    }

    std::optional<game::GameManifest> installed_manifest() const
    {
        auto read = game::read_installed_game_manifest();
        EXPECT_TRUE(read) << read.error();
        return read ? *read : std::nullopt;
    }

    // The game folder holds one of the two versions as a whole, and the
    // installed manifest names that one.
    bool holds_old_version() const
    {
        return snapshot_tree(game_dir) == old_tree && installed_manifest() == old_manifest;
    }
    bool holds_new_version() const
    {
        return snapshot_tree(game_dir) == new_tree && installed_manifest() == new_manifest;
    }

    TemporaryLauncherHome home;
    std::filesystem::path game_dir = home.root() / "Games" / "Tervak" / "tervak";
    std::vector<FixtureFile> old_files {
        { "Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe", "shipping v1" },
        { "Tervak/Content/Paks/base.pak", patterned_bytes(5000, 7) },
        { "readme.txt", "readme v1" },
        { "OldOnly/data.bin", "only in v1" },
    };
    std::vector<FixtureFile> unlisted_files {
        { "Saved/settings.ini", "player settings" }, // not a root of either version
        { "Tervak/Saved/log.txt", "game log" }, // inside a root: replaced with it
    };
    std::vector<FixtureFile> new_files {
        { "Tervak\\Tervak\\Binaries\\Win64\\Tervak-Win64-Shipping.exe", "shipping v2" },
        { "Tervak/Content/Paks/base.pak", patterned_bytes(5000, 7) },
        { "readme.txt", "readme v2" },
        { "Extras/new.dat", "new in v2" },
    };
    std::vector<std::string> new_roots { "Tervak", "readme.txt", "Extras" };
    game::GameManifest old_manifest = fixture_manifest("1.0.0", old_files);
    game::GameManifest new_manifest = fixture_manifest("2.0.0", new_files);
    std::filesystem::path staging_dir = game::prepare_update_staging(game_dir, new_manifest);
    std::filesystem::path backup_dir = staging_dir.parent_path() / "backup";
    TreeSnapshot old_tree;
    TreeSnapshot new_tree;

private:
    void stage_new_version()
    {
        for (auto const& file : new_files) {
            auto const relative = game::normalise_manifest_path(file.path);
            bool const unchanged = std::filesystem::exists(game_dir / relative)
                && read_whole_file(game_dir / relative) == file.content;
            if (unchanged) {
                EXPECT_TRUE(game::stage_unchanged_file(game_dir / relative, staging_dir / relative));
            } else {
                write_fixture_file(staging_dir, relative, file.content);
            }
        }
    }

    TreeSnapshot expected_new_tree() const
    {
        TreeSnapshot tree;
        for (auto const& [path, content] : old_tree) {
            auto const root = path.substr(0, path.find('/'));
            if (std::ranges::find(new_roots, root) == new_roots.end())
                tree[path] = content;
        }
        for (auto const& file : new_files) {
            std::filesystem::path const relative = game::normalise_manifest_path(file.path);
            tree[relative.generic_string()] = file.content;
            for (auto folder = relative.parent_path(); !folder.empty(); folder = folder.parent_path())
                tree[folder.generic_string()] = "<folder>";
        }
        return tree;
    }
};

// Every file operation of a commit of the fixture that nothing disturbs.
inline std::vector<platform::FileOperationRecord> clean_commit_journal()
{
    UpdateFixture f;
    platform::FaultInjectingFileSystem files;
    EXPECT_TRUE(game::commit_staged_update(f.new_manifest, f.old_manifest, f.game_dir, f.staging_dir, files));
    return files.journal();
}

// The ordinal (from 1) of the last operation of the journal that `is_it` picks.
inline std::size_t ordinal_of_last(std::vector<platform::FileOperationRecord> const& journal,
    std::function<bool(platform::FileOperationRecord const&)> const& is_it)
{
    std::size_t found = 0;
    for (std::size_t i = 0; i < journal.size(); ++i) {
        if (is_it(journal[i]))
            found = i + 1;
    }
    EXPECT_NE(found, 0u);
    return found;
}

// The flush of the backup folder ends the moves: every root is swapped and
// the new installed manifest is not yet written.
inline bool ends_the_moves(platform::FileOperationRecord const& operation)
{
    return operation.operation == platform::FileOperation::sync_folder
        && operation.path.filename() == "backup";
}

// The last rename onto the record puts the committed one in place.
inline bool puts_a_record_in_place(platform::FileOperationRecord const& operation)
{
    return operation.operation == platform::FileOperation::rename
        && operation.second_path.filename() == "game-update-transaction.json";
}

// Every operation from `first` on fails, as on a disk that went away, so the
// commit's own recovery cannot run either and the record stays: the state a
// crash right before operation `first` leaves.
inline void interrupt_commit_at(UpdateFixture const& f, std::size_t first)
{
    platform::FaultInjectingFileSystem files;
    for (std::size_t k = first; k < first + 500; ++k)
        files.fail_nth(k, EIO);
    (void)game::commit_staged_update(f.new_manifest, f.old_manifest, f.game_dir, f.staging_dir, files);
    ASSERT_TRUE(std::filesystem::exists(core::update_transaction_path().value()));
}

} // namespace tervak::test
