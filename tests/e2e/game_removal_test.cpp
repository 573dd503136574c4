// What the game commands remove in the game folder, and where they stop: a
// disk the player mounted inside it is left whole, as `rm --one-file-system`
// leaves it, and a file that cannot be deleted ends the deletion there.

#include "command_host_fixture.h"

#include "game/update_staging.h"
#include "support/fixture_files.h"
#include "support/mount_namespace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tervak::test::CommandHostTest;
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

std::vector<std::string> numbered_files(std::string const& folder, int count)
{
    std::vector<std::string> paths;
    for (int file = 0; file < count; ++file)
        paths.push_back(folder + "/f" + std::to_string(10000 + file));
    return paths;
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

} // namespace
