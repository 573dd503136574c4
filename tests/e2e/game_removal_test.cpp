// What the game commands remove in the game folder, and where they stop: a
// disk the player mounted inside it is left whole, as `rm --one-file-system`
// leaves it, a link found in place of one of the update's folders leads no
// removal out of the game folder, and a file that cannot be deleted ends the
// deletion there.

#include "command_host_fixture.h"

#include "core/data_folder.h"
#include "game/update_staging.h"
#include "game/update_transaction_record.h"
#include "support/fixture_files.h"
#include "support/mount_namespace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tervak::test::CommandHostTest;
using tervak::test::numbered_files;
using tervak::test::read_whole_file;
using tervak::test::shipping;
using tervak::test::write_fixture_file;

// Sets the immutable flag of a file (chattr +i) for as long as it lives, so
// that no one, root included, can delete it; `refused` says why when the
// file system or the user cannot.
class ImmutableFile {
public:
    explicit ImmutableFile(fs::path path)
        : m_path(std::move(path))
    {
        if (!change(true))
            m_refused = std::strerror(errno);
    }
    ~ImmutableFile()
    {
        if (!m_refused)
            (void)change(false);
    }
    ImmutableFile(ImmutableFile const&) = delete;
    ImmutableFile& operator=(ImmutableFile const&) = delete;

    std::optional<std::string> const& refused() const { return m_refused; }

private:
    bool change(bool immutable) const
    {
        int const fd = ::open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool changed = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (changed) {
            flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            changed = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        int const error = errno;
        ::close(fd);
        errno = error;
        return changed;
    }

    fs::path m_path;
    std::optional<std::string> m_refused;
};

// Holds the first process that opens a folder right in its open, as a slow
// disk would (a fanotify permission event), until the test lets it go: a
// gate in the very system call, for a test that must act at a known point of
// another program's work. `refused` says why it cannot be (fanotify needs
// root's rights).
class FolderOpenGate {
public:
    explicit FolderOpenGate(fs::path const& folder)
        : m_fanotify(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC))
    {
        if (m_fanotify < 0
            || ::fanotify_mark(m_fanotify, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, folder.c_str())
                != 0)
            m_refused = std::string("no fanotify gate: ") + std::strerror(errno);
    }
    ~FolderOpenGate() { let_go(); }
    FolderOpenGate(FolderOpenGate const&) = delete;
    FolderOpenGate& operator=(FolderOpenGate const&) = delete;

    std::optional<std::string> const& refused() const { return m_refused; }

    // Whether a process is held opening the folder within `limit`.
    bool wait_for_open(std::chrono::milliseconds limit)
    {
        pollfd ready { .fd = m_fanotify, .events = POLLIN, .revents = 0 };
        if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1)
            return false;
        fanotify_event_metadata event {};
        if (::read(m_fanotify, &event, sizeof event) < static_cast<ssize_t>(sizeof event))
            return false;
        m_held = event.fd;
        return (event.mask & FAN_OPEN_PERM) != 0;
    }

    // Lets the held open go on, and every later one: the gate closes.
    void let_go()
    {
        if (m_held >= 0) {
            fanotify_response const allow { .fd = m_held, .response = FAN_ALLOW };
            (void)::write(m_fanotify, &allow, sizeof allow);
            ::close(m_held);
            m_held = -1;
        }
        if (m_fanotify >= 0) {
            ::close(m_fanotify);
            m_fanotify = -1;
        }
    }

private:
    int m_fanotify;
    int m_held = -1;
    std::optional<std::string> m_refused;
};

// A game of more folders than the walked view keeps open: once the deletion
// has checked the game's data folder and deleted files below it, a disk is
// bound over that folder (by the player, root or an automounter). The view opens
// the folder again by its name later, past the folders it keeps: it refuses
// the disk there, and the deletion stops as at a disk on the way, the disk
// whole and the game still installed.
TEST_F(CommandHostTest, a_disk_bound_over_a_checked_folder_of_a_large_game_keeps_every_file)
{
    if (auto const refused = tervak::test::enter_private_mount_namespace())
        GTEST_SKIP() << *refused;
    constexpr int folders = 300;
    auto const folder_name = [](int index) { return "d" + std::to_string(1000 + index); };
    auto const game_dir = home.root() / "Games" / "Tervak" / "tervak";
    auto const disk = home.root() / "the player's disk";
    std::vector<std::string> paths;
    for (int index = 0; index < folders; ++index) {
        paths.push_back("Tervak/Data/" + folder_name(index) + "/file.pak");
        write_fixture_file(disk, folder_name(index) + "/file.pak", "the player's");
    }
    record_installed_game(game_dir, paths);
    auto const data = game_dir / "Tervak" / "Data";
    // Held as the deletion opens the eleventh folder, past the data folder's checks.
    FolderOpenGate gate(data / folder_name(10));
    if (gate.refused())
        GTEST_SKIP() << *gate.refused();

    auto const output = host_output();
    auto const host = tervak::test::start_program(host_arguments("delete_game"), output);
    bool const held = gate.wait_for_open(std::chrono::minutes(2));
    std::optional<tervak::test::ScopedMount> bound;
    if (held)
        bound.emplace(tervak::test::ScopedMount::bind(disk, data));
    gate.let_go();
    int const status = tervak::test::wait_for_exit(host, std::chrono::minutes(2));
    if (status == -1)
        tervak::test::stop_program(host);
    auto const deleted = read_run(output, status);

    ASSERT_TRUE(held) << "the deletion never opened " << folder_name(10) << ": " << last_output;
    EXPECT_EQ(deleted.exit_code, 1) << last_output;
    EXPECT_EQ(deleted.failure, "Удаление остановлено: путь содержит символическую ссылку " + data.string());
    bound.reset();
    int kept = 0;
    for (int index = 0; index < folders; ++index)
        kept += fs::exists(disk / folder_name(index) / "file.pak") ? 1 : 0;
    EXPECT_EQ(kept, folders);
    EXPECT_EQ(tervak::core::load_persisted_state()->installed_version, "1.0");
}

TEST_F(CommandHostTest, a_file_that_cannot_be_deleted_ends_the_deletion_at_once_with_its_path)
{
    auto const game_dir = home.root() / "Games" / "Tervak" / "tervak";
    auto const paths = numbered_files("Tervak/Content/Paks", 1000);
    record_installed_game(game_dir, paths);
    std::size_t const middle = paths.size() / 2;
    auto const kept = game_dir / paths[middle];
    ImmutableFile const immutable(kept);
    if (immutable.refused())
        GTEST_SKIP() << "no immutable flag (chattr +i) on the file system of " << game_dir << ": "
                     << *immutable.refused();

    auto const deleted = host("delete_game");

    ASSERT_EQ(deleted.exit_code, 1) << last_output;
    EXPECT_EQ(deleted.failure,
        "Не удалось удалить игровой файл " + kept.string() + ": Operation not permitted (os error 1)");
    EXPECT_TRUE(fs::exists(kept));
    // The deletions already under way beside it, three at most, end; none
    // begins after it.
    std::size_t gone_after = 0;
    for (std::size_t index = middle + 1; index < paths.size(); ++index)
        gone_after += fs::exists(game_dir / paths[index]) ? 0u : 1u;
    EXPECT_LE(gone_after, 3u);
    EXPECT_EQ(tervak::core::load_persisted_state()->installed_version, "1.0");
}

TEST_F(CommandHostTest, a_disk_mounted_at_the_update_area_is_left_whole_by_the_deletion)
{
    if (auto const refused = tervak::test::enter_private_mount_namespace())
        GTEST_SKIP() << *refused;
    auto const game_dir = home.root() / "Games" / "Tervak" / "tervak";
    record_installed_game(game_dir, { shipping, "Tervak/Content/Paks/main.pak" });
    auto const update_area = game_dir / tervak::game::update_area_name;
    fs::create_directories(update_area);
    auto const disk = tervak::test::ScopedMount::tmpfs(update_area);
    write_fixture_file(update_area, "photos/summer.jpg", "the player's photo");

    auto const deleted = host("delete_game");

    ASSERT_EQ(deleted.exit_code, 0) << last_output;
    EXPECT_EQ((*deleted.answer)["installedVersion"], nullptr);
    EXPECT_FALSE(fs::exists(game_dir / shipping));
    EXPECT_EQ(read_whole_file(update_area / "photos/summer.jpg"), "the player's photo");
}

// An update cut off in its commit leaves its record, which the next command
// settles before it looks at the game: the commit is completed or rolled
// back and the update's folders removed. Where a link or a disk stands in
// place of the update area by then, nothing behind it is removed or moved.
TEST_F(CommandHostTest, an_update_area_turned_into_a_link_or_a_disk_is_not_cleaned_through_by_the_recovery)
{
    if (auto const refused = tervak::test::enter_private_mount_namespace())
        GTEST_SKIP() << *refused;
    enum class Planted { link, disk };
    struct Case {
        char const* what;
        Planted planted;
        bool committed;
        std::optional<std::string> failure_start;
    };
    Case const cases[] {
        { "a committed update, the update area a link", Planted::link, true, std::nullopt },
        { "an update to roll back, the update area a link", Planted::link, false,
            "Не удалось восстановить файлы предыдущей версии: папка " },
        { "a committed update, a disk at the update area", Planted::disk, true, std::nullopt },
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.what);
        auto const game_dir = home.root() / test_case.what / "tervak";
        auto const installed = record_installed_game(game_dir, { shipping });
        auto next = installed;
        next.game_version = "2.0";
        auto const update_area = game_dir / tervak::game::update_area_name;
        auto const update_folder = update_area / tervak::game::update_folder_name(next);
        // The player's own folder, holding what looks like the update's.
        auto const players = home.root() / (std::string(test_case.what) + " (the player's)");
        std::optional<tervak::test::ScopedMount> disk;
        if (test_case.planted == Planted::link) {
            fs::create_directories(players);
            fs::create_directory_symlink(players, update_area);
        } else {
            fs::create_directories(update_area);
            disk.emplace(tervak::test::ScopedMount::tmpfs(update_area));
        }
        auto const behind = test_case.planted == Planted::link ? players : update_area;
        auto const player_backup = write_fixture_file(
            behind / update_folder.filename(), "backup/Tervak/album/photo.jpg", "the player's photo");
        auto const player_staging = write_fixture_file(
            behind / update_folder.filename(), "staging/Tervak/diary.txt", "the player's diary");
        tervak::game::GameUpdateTransaction const record { .install_dir = game_dir,
            .staging_dir = update_folder / "staging",
            .backup_dir = update_folder / "backup",
            .roots = { "Tervak" },
            .previous_manifest = installed,
            .new_manifest = next,
            .committed = test_case.committed,
            .preexisting_roots = std::vector<std::string> { "Tervak" } };
        auto const record_path = tervak::core::update_transaction_path().value();
        ASSERT_TRUE(tervak::game::write_update_transaction(record_path, record));

        auto const state = host("get_launcher_state");

        EXPECT_EQ(read_whole_file(player_backup), "the player's photo");
        EXPECT_EQ(read_whole_file(player_staging), "the player's diary");
        EXPECT_EQ(read_whole_file(game_dir / shipping), shipping);
        if (test_case.failure_start) {
            ASSERT_TRUE(state.failure) << last_output;
            EXPECT_TRUE(state.failure->starts_with(*test_case.failure_start)) << *state.failure;
            EXPECT_TRUE(fs::exists(record_path));
            fs::remove(record_path);
        } else {
            EXPECT_EQ(state.exit_code, 0) << last_output;
            EXPECT_FALSE(fs::exists(record_path));
        }
    }
}

} // namespace
