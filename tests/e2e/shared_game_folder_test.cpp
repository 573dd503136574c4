// A game folder shared with a group, as on a family machine or a games disk
// that several players use: another member of the group may rename and link
// what lies directly in it while the player's launcher updates the game.

#include "command_host_fixture.h"

#include "core/sha256_hex.h"
#include "game/update_staging.h"
#include "support/fixture_files.h"
#include "support/test_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tervak::test::CommandHostTest;
using tervak::test::read_whole_file;
using tervak::test::write_fixture_file;

constexpr unsigned other_user = 4321;
constexpr unsigned players_group = 4300;

// The other user's part: as soon as the commit has set the old version
// aside under its discarded name, the update area is renamed away and a link
// to a folder of the player's takes its place.
constexpr char const* swap_script = R"(
import os, sys, time
area, marker, victim = sys.argv[1:4]
while not os.path.lexists(marker):
    time.sleep(0.0002)
os.rename(area, area + ".moved")
os.symlink(victim, area)
)";

TEST_F(CommandHostTest, a_link_put_in_place_of_the_update_area_during_an_update_leads_no_removal_out_of_it)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    auto const victim = home.root() / "victim";
    write_fixture_file(victim, "projects/discarded-7/important.txt", "the player's work");
    for (auto const* name : { "emptyA", "emptyB", "photos" })
        fs::create_directories(victim / name);
    // The game folder is the group's to write in; the folders above it only
    // let the group through.
    auto const install_dir = home.root() / "Shared" / "Tervak";
    auto const game_dir = install_dir / "tervak";
    fs::create_directories(game_dir);
    for (auto const& folder : { home.root(), install_dir.parent_path(), install_dir })
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chown(game_dir.c_str(), 0, players_group), 0);
    ASSERT_EQ(::chmod(game_dir.c_str(), 02775), 0);
    write_fixture_file(
        home.data_dir(), "state.json", tervak::test::Json { { "installDir", install_dir.string() } }.dump());
    publish_version("1.0");
    ASSERT_EQ(sign_in_and_install(), game_dir);

    auto const next = publish_version("2.0");
    auto const update_area = game_dir / tervak::game::update_area_name;
    auto const update_folder = update_area / tervak::game::update_folder_name(next.manifest);
    // What an earlier try on the patch route left in the staging folder. The
    // commit removes it after it has set the old version aside, which gives
    // the other user's loop time enough to come before the removal of that
    // old version, however loaded the machine.
    for (int index = 0; index < 4000; ++index)
        write_fixture_file(update_folder / "staging" / ".patch-work" / "extracted",
            std::to_string(index) + ".vcdiff", "delta");
    auto const swap_log = home.root() / "swap.log";
    auto const swapper = tervak::test::start_program(
        { "/usr/bin/setpriv", "--reuid=" + std::to_string(other_user),
            "--regid=" + std::to_string(other_user), "--groups=" + std::to_string(players_group),
            "/usr/bin/python3", "-c", swap_script, update_area.string(),
            (update_folder / "discarded-1").string(), victim.string() },
        swap_log);

    auto const update = host("install_or_update");

    int const swapped = tervak::test::wait_for_exit(swapper, std::chrono::seconds(5));
    if (swapped == -1)
        tervak::test::stop_program(swapper);
    ASSERT_EQ(swapped, 0) << "the other user's swap never came: " << read_whole_file(swap_log);
    EXPECT_EQ(read_whole_file(victim / "projects/discarded-7/important.txt"), "the player's work");
    for (auto const* name : { "emptyA", "emptyB", "photos" })
        EXPECT_TRUE(fs::is_directory(victim / name)) << name;
    // The update did happen, and says so.
    ASSERT_EQ(update.exit_code, 0) << last_output;
    EXPECT_EQ((*update.answer)["installedVersion"], "2.0");
    EXPECT_EQ((*update.answer)["currentPath"], game_dir.string());
    for (auto const& [path, bytes] : next.tree)
        EXPECT_EQ(tervak::core::sha256_hex(read_whole_file(game_dir / path)), tervak::core::sha256_hex(bytes))
            << path;
    // The old version stays where the rename took it: the removal, which
    // came after the swap, found only the link and went no further.
    auto const moved = fs::path(update_area.string() + ".moved") / update_folder.filename();
    EXPECT_TRUE(fs::is_regular_file(moved / "discarded-1" / tervak::test::shipping));
    EXPECT_TRUE(fs::is_symlink(update_area));
}

} // namespace
