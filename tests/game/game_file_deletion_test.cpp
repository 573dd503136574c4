#include "game/game_file_deletion.h"

#include "observed_file_system.h"
#include "platform/os_error.h"
#include "support/fault_injecting_file_system.h"
#include "support/fixture_files.h"
#include "support/mount_namespace.h"
#include "support/sleeping_threads.h"
#include "support/temporary_folder.h"
#include "update_fixture.h"

#include "support/failure_of.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>

namespace {

using namespace tervak;
using namespace tervak::game;
using tervak::platform::FaultInjectingFileSystem;
using tervak::platform::FileOperation;
namespace fs = std::filesystem;

GameManifest listing(std::vector<std::string> const& paths)
{
    GameManifest manifest;
    for (auto const& path : paths)
        manifest.files.push_back({ path, "https://cdn.test/f", 1, std::string(64, 'a'), std::nullopt });
    return manifest;
}

struct DeletionFixture {
    test::TemporaryFolder folder;
    fs::path game_dir = folder.path() / "tervak";

    DeletionFixture()
    {
        for (auto const* path :
            { "Tervak/Binaries/Win64/a.exe", "Tervak/Content/Paks/b.pak", "Tervak/Content/Movies/c.mp4",
                "readme.txt", "launcher/x", "LAUNCHER/y", "launchers/z", "Tervak/Saved/user.ini" })
            test::write_fixture_file(game_dir, path, path);
    }
    std::vector<std::string> remaining() const
    {
        std::vector<std::string> paths;
        for (auto const& [path, content] : test::snapshot_tree(game_dir))
            paths.push_back(path);
        return paths;
    }
};

TEST(GameFileDeletion, deletes_listed_files_and_the_folders_they_leave_empty_deepest_first)
{
    DeletionFixture f;
    FaultInjectingFileSystem files;
    auto const manifest = listing(
        { "Tervak/Binaries/Win64/a.exe", "Tervak\\Content\\Paks\\b.pak", "Tervak/Content/Movies/c.mp4",
            "readme.txt", "launcher/x", "LAUNCHER\\y", "launchers/z", "missing/file" });
    ASSERT_TRUE(delete_game_files(f.game_dir, manifest, files));
    EXPECT_EQ(f.remaining(),
        (std::vector<std::string> { "LAUNCHER", "LAUNCHER/y", "Tervak", "Tervak/Saved",
            "Tervak/Saved/user.ini", "launcher", "launcher/x" }));

    std::vector<fs::path> removed_folders;
    for (auto const& operation : files.journal()) {
        if (operation.operation == FileOperation::remove_folder)
            removed_folders.push_back(operation.path.lexically_relative(f.game_dir));
    }
    // Equal depths in the order their first files went; each climb stops at a
    // folder that still holds something, and never reaches the game folder.
    EXPECT_EQ(removed_folders,
        (std::vector<fs::path> { "Tervak/Binaries/Win64", "Tervak/Binaries", "Tervak", "Tervak/Content/Paks",
            "Tervak/Content", "Tervak/Content/Movies", "Tervak/Content", "Tervak", "launchers" }));
}

TEST(GameFileDeletion, deletes_several_files_at_once)
{
    test::TemporaryFolder folder;
    auto const game_dir = folder.path() / "tervak";
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        paths.push_back("Content/Paks/file" + std::to_string(i) + ".pak");
        test::write_fixture_file(game_dir, paths.back(), "2 KiB of a game of many small files");
    }
    // The first deletion waits until a second one has started, 10 s at most.
    std::mutex mutex;
    std::condition_variable started;
    int running = 0;
    int most_at_once = 0;
    bool first = true;
    test::ObservedFileSystem files(
        [&](FileOperation operation, fs::path const&) {
            if (operation != FileOperation::remove_file)
                return;
            std::unique_lock lock(mutex);
            most_at_once = std::max(most_at_once, ++running);
            started.notify_all();
            if (std::exchange(first, false))
                started.wait_for(lock, std::chrono::seconds(10), [&] { return running > 1; });
        },
        [&](FileOperation operation, fs::path const&) {
            if (operation != FileOperation::remove_file)
                return;
            std::lock_guard const lock(mutex);
            --running;
        });
    ASSERT_TRUE(delete_game_files(game_dir, listing(paths), files));
    EXPECT_GT(most_at_once, 1) << "the deletions ran one after the other";
    EXPECT_TRUE(fs::is_empty(game_dir));
}

TEST(GameFileDeletion, keeps_the_game_folder_even_when_it_ends_empty)
{
    test::TemporaryFolder folder;
    auto const game_dir = folder.path() / "tervak";
    test::write_fixture_file(game_dir, "a/b/c.txt", "c");
    test::write_fixture_file(game_dir, "d.txt", "d");
    ASSERT_TRUE(delete_game_files(game_dir, listing({ "a/b/c.txt", "d.txt" })));
    EXPECT_TRUE(fs::is_directory(game_dir));
    EXPECT_TRUE(fs::is_empty(game_dir));
}

TEST(GameFileDeletion, stops_at_a_linked_folder_before_deleting_anything_below_it)
{
    DeletionFixture f;
    auto const elsewhere = f.folder.path() / "elsewhere";
    test::write_fixture_file(elsewhere, "Paks/b.pak", "not the game's");
    fs::remove_all(f.game_dir / "Tervak/Content");
    fs::create_directory_symlink(elsewhere, f.game_dir / "Tervak/Content");

    auto const deleted = delete_game_files(
        f.game_dir, listing({ "readme.txt", "Tervak/Content/Paks/b.pak", "Tervak/Binaries/Win64/a.exe" }));
    EXPECT_EQ(test::failure_of(deleted),
        "Удаление остановлено: путь содержит символическую ссылку "
            + (f.game_dir / "Tervak/Content").string());
    EXPECT_FALSE(fs::exists(f.game_dir / "readme.txt")); // earlier in the list: already gone
    EXPECT_EQ(test::read_whole_file(elsewhere / "Paks/b.pak"), "not the game's");
    EXPECT_TRUE(fs::exists(f.game_dir / "Tervak/Binaries/Win64/a.exe"));
}

TEST(GameFileDeletion, a_listed_link_is_deleted_itself_never_its_target)
{
    DeletionFixture f;
    auto const target = test::write_fixture_file(f.folder.path(), "elsewhere/keep.txt", "keep");
    fs::create_symlink(target, f.game_dir / "Tervak/link.txt");
    ASSERT_TRUE(delete_game_files(f.game_dir, listing({ "Tervak/link.txt" })));
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.game_dir / "Tervak/link.txt")));
    EXPECT_EQ(test::read_whole_file(target), "keep");
}

TEST(GameFileDeletion, refuses_what_it_must_not_delete)
{
    DeletionFixture f;
    FaultInjectingFileSystem untouched;
    EXPECT_EQ(test::failure_of(delete_game_files("/", listing({ "etc/passwd" }), untouched)),
        "Нельзя удалить игру из корневого каталога диска");
    EXPECT_TRUE(untouched.journal().empty());

    EXPECT_EQ(test::failure_of(delete_game_files(f.game_dir, listing({ "readme.txt", "../outside" }))),
        "Некорректный путь файла в manifest: ../outside");
    // A game folder that is itself a link is no way to the game's files.
    auto const linked = f.folder.path() / "linked";
    fs::create_directory_symlink(f.game_dir, linked);
    EXPECT_EQ(test::failure_of(delete_game_files(linked, listing({ "Tervak/Saved/user.ini" }))),
        "Удаление остановлено: путь содержит символическую ссылку " + linked.string());
    EXPECT_TRUE(fs::exists(f.game_dir / "Tervak/Saved/user.ini"));
    EXPECT_EQ(test::failure_of(delete_game_files(f.game_dir, listing({ "Tervak/Content" }))),
        "Удаление остановлено: вместо игрового файла найдена папка "
            + (f.game_dir / "Tervak/Content").string());
    EXPECT_TRUE(fs::exists(f.game_dir / "Tervak/Content/Paks/b.pak"));
}

TEST(GameFileDeletion, answers_a_file_or_folder_that_cannot_be_removed_with_its_path)
{
    {
        DeletionFixture f;
        FaultInjectingFileSystem files;
        files.fail_nth(1, EACCES, FileOperation::remove_file);
        EXPECT_EQ(test::failure_of(delete_game_files(f.game_dir, listing({ "readme.txt" }), files)),
            "Не удалось удалить игровой файл " + (f.game_dir / "readme.txt").string() + ": "
                + platform::os_error_text(EACCES));
    }
    {
        DeletionFixture f;
        FaultInjectingFileSystem files;
        files.fail_nth(1, EACCES, FileOperation::remove_folder);
        EXPECT_EQ(test::failure_of(delete_game_files(f.game_dir, listing({ "launchers/z" }), files)),
            "Не удалось удалить пустую игровую папку " + (f.game_dir / "launchers").string() + ": "
                + platform::os_error_text(EACCES));
    }
}

// A file whose deletion is slow to fail (a busy disk, a thread the machine
// put aside) holds back the files listed after it: when it fails at last,
// the three listed right after it may be gone, and every later one stays.
TEST(GameFileDeletion, a_deletion_slow_to_fail_leaves_every_file_listed_more_than_three_after_it)
{
    test::TemporaryFolder folder;
    auto const game_dir = folder.path() / "tervak";
    std::vector<std::string> paths;
    for (int file = 0; file < 32; ++file) {
        paths.push_back("Tervak/Content/Paks/f" + std::to_string(100 + file));
        test::write_fixture_file(game_dir, paths.back(), "2 KiB");
    }
    constexpr std::size_t failing = 14;
    auto const failing_path = game_dir / paths[failing];
    bool deletion_went_quiet = false;
    // Its deletion fails once every other one has gone as far as it goes
    // without it: a folder stands at its name by then.
    test::ObservedFileSystem files(
        [&](FileOperation operation, fs::path const& path) {
            if (operation != FileOperation::remove_file || path != failing_path)
                return;
            deletion_went_quiet = test::wait_until_other_threads_sleep();
            fs::remove(failing_path);
            fs::create_directory(failing_path);
        },
        nullptr);

    auto const deleted = delete_game_files(game_dir, listing(paths), files);

    EXPECT_EQ(test::failure_of(deleted),
        "Не удалось удалить игровой файл " + failing_path.string() + ": " + platform::os_error_text(EISDIR));
    EXPECT_TRUE(deletion_went_quiet) << "the other deletions never stopped to wait";
    for (std::size_t file = 0; file < paths.size(); ++file) {
        if (file == failing)
            continue;
        EXPECT_EQ(fs::exists(game_dir / paths[file]), file > failing + 3) << paths[file];
    }
}

// Trades the names of two entries in one step (renameat2 with
// RENAME_EXCHANGE), as another user who may write into the game folder can.
void exchange(fs::path const& first, fs::path const& second)
{
    ASSERT_EQ(::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE), 0)
        << std::strerror(errno);
}

// Another user swaps the game's top folder for a link to the player's copy
// of it once the deletion has looked at it: right before a file whose
// checks passed is deleted, or after the last file, before the emptied
// folders go. Every file goes from the folder that was looked at, wherever
// the swap put it, and nothing of the copy goes.
TEST(GameFileDeletion, a_folder_swapped_for_a_link_once_looked_at_leads_no_deletion_through_it)
{
    struct Case {
        char const* what;
        char const* swap_at; // the file whose deletion the swap comes with
        bool before; // right before that deletion, else right after it
    };
    Case const cases[] {
        { "before a checked file's deletion", "Tervak/Content/Paks/a/f5", true },
        { "after the last file", "Tervak/Content/Paks/b/f9", false },
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.what);
        test::TemporaryFolder folder;
        auto const game_dir = folder.path() / "tervak";
        std::vector<std::string> paths;
        for (auto const* sub : { "a", "b" })
            for (int file = 0; file < 10; ++file)
                paths.push_back(std::string("Tervak/Content/Paks/") + sub + "/f" + std::to_string(file));
        for (auto const& path : paths)
            test::write_fixture_file(game_dir, path, "the game's");
        // The player's copy of the top folder: the files of "a", and "b" empty.
        auto const copy = folder.path() / "copy";
        for (int file = 0; file < 10; ++file)
            test::write_fixture_file(copy, "Content/Paks/a/f" + std::to_string(file), "the player's");
        fs::create_directories(copy / "Content/Paks/b");
        auto const copy_before = test::snapshot_tree(copy);
        auto const top = game_dir / "Tervak";
        auto const link = game_dir / "Tervak.swap";
        fs::create_directory_symlink(copy, link);
        std::atomic<bool> swapped = false;
        auto const swap_at = [&](bool before) {
            return [&, before](FileOperation operation, fs::path const& path) {
                if (operation == FileOperation::remove_file && before == test_case.before
                    && path == game_dir / test_case.swap_at && !swapped.exchange(true))
                    exchange(link, top);
            };
        };
        test::ObservedFileSystem files(swap_at(true), swap_at(false));

        auto const deleted = delete_game_files(game_dir, listing(paths), files);

        EXPECT_TRUE(swapped.load());
        EXPECT_EQ(test::snapshot_tree(copy), copy_before);
        EXPECT_TRUE(deleted) << deleted.error();
        EXPECT_TRUE(fs::is_symlink(top));
        EXPECT_EQ(test::snapshot_tree(link), test::TreeSnapshot {});
    }
}

// On Windows a volume mounted in a folder is a junction: the deletion stops
// at a disk mounted on the way as it stops at a link.
TEST(GameFileDeletion, stops_at_a_disk_mounted_in_a_folder_on_the_way)
{
    if (auto const refused = test::enter_private_mount_namespace())
        GTEST_SKIP() << *refused;
    DeletionFixture f;
    auto const content = f.game_dir / "Tervak/Content";
    auto const disk = test::ScopedMount::tmpfs(content);
    test::write_fixture_file(content, "Paks/b.pak", "on the player's disk");

    auto const deleted = delete_game_files(
        f.game_dir, listing({ "readme.txt", "Tervak/Content/Paks/b.pak", "Tervak/Binaries/Win64/a.exe" }));

    EXPECT_EQ(test::failure_of(deleted),
        "Удаление остановлено: путь содержит символическую ссылку " + content.string());
    EXPECT_FALSE(fs::exists(f.game_dir / "readme.txt"));
    EXPECT_EQ(test::read_whole_file(content / "Paks/b.pak"), "on the player's disk");
    EXPECT_TRUE(fs::exists(f.game_dir / "Tervak/Binaries/Win64/a.exe"));
}

// A disk mounted at a folder the deletion has emptied is not the game's: the
// climb through the emptied folders ends there quietly, the disk whole.
TEST(GameFileDeletion, a_disk_mounted_at_an_emptied_folder_ends_the_climb_quietly)
{
    if (auto const refused = test::enter_private_mount_namespace())
        GTEST_SKIP() << *refused;
    DeletionFixture f;
    auto const movies = f.game_dir / "Tervak/Content/Movies";
    std::optional<test::ScopedMount> disk;
    test::ObservedFileSystem files(nullptr, [&](FileOperation operation, fs::path const& path) {
        if (operation == FileOperation::remove_file && path == movies / "c.mp4")
            disk.emplace(test::ScopedMount::tmpfs(movies));
    });

    auto const deleted = delete_game_files(f.game_dir, listing({ "Tervak/Content/Movies/c.mp4" }), files);

    EXPECT_TRUE(deleted) << deleted.error();
    ASSERT_TRUE(disk);
    disk.reset();
    EXPECT_TRUE(fs::is_directory(movies)) << "the climb went on past the disk";
}

// A game of many files has few folders: each folder on the way is looked at
// once for all its files, not once a file.
TEST(GameFileDeletion, looks_at_each_folder_on_the_way_once)
{
    test::TemporaryFolder folder;
    auto const game_dir = folder.path() / "tervak";
    std::vector<std::string> paths;
    for (int file = 0; file < 50; ++file) {
        paths.push_back("Tervak/Content/Paks/f" + std::to_string(file));
        test::write_fixture_file(game_dir, paths.back(), "2 KiB");
    }
    FaultInjectingFileSystem files;

    ASSERT_TRUE(delete_game_files(game_dir, listing(paths), files));

    std::map<fs::path, int> looks;
    for (auto const& operation : files.journal())
        if (operation.operation == FileOperation::status
            && !operation.path.filename().string().starts_with("f"))
            ++looks[operation.path.lexically_relative(game_dir)];
    EXPECT_EQ(looks,
        (std::map<fs::path, int> {
            { ".", 1 }, { "Tervak", 1 }, { "Tervak/Content", 1 }, { "Tervak/Content/Paks", 1 } }));
}

} // namespace
