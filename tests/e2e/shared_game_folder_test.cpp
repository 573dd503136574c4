// A game folder shared with a group, as on a family machine or a games disk
// that several players use: another member of the group may rename and link
// what lies directly in it while the player's launcher updates the game.

#include "command_host_fixture.h"

#include "core/sha256_hex.h"
#include "game/update_fixture.h"
#include "game/update_staging.h"
#include "support/fixture_files.h"
#include "support/test_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tervak::test::CommandHostTest;
using tervak::test::read_whole_file;
using tervak::test::shipping;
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

// A game folder "Shared/Tervak/tervak" below `root` that is the group's to
// write in; the folders above it only let the group through.
fs::path shared_game_folder(fs::path const& root)
{
    auto const install_dir = root / "Shared" / "Tervak";
    auto const game_dir = install_dir / "tervak";
    fs::create_directories(game_dir);
    for (auto const& folder : { root, install_dir.parent_path(), install_dir })
        EXPECT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(::chown(game_dir.c_str(), 0, players_group), 0);
    EXPECT_EQ(::chmod(game_dir.c_str(), 02775), 0);
    return game_dir;
}

// Starts `script` with `arguments` as the other member of the group.
pid_t start_as_other_user(
    char const* script, std::vector<std::string> const& arguments, fs::path const& output)
{
    std::vector<std::string> command { "/usr/bin/setpriv", "--reuid=" + std::to_string(other_user),
        "--regid=" + std::to_string(other_user), "--groups=" + std::to_string(players_group),
        "/usr/bin/python3", "-c", script };
    command.insert(command.end(), arguments.begin(), arguments.end());
    return tervak::test::start_program(command, output);
}

// The other user's part in a deletion: a link to the player's `victim`
// beside the game's folder `top` ("<top>.swap"), then, as soon as `trigger`
// is gone, one exchange of the two names (renameat2 with RENAME_EXCHANGE):
// the link stands where the game's folder stood, the folder under the
// link's name. Prints how many files the game's folder still held, or
// "late" when the deletion had taken the folder away before.
constexpr char const* exchange_script = R"(
import ctypes, os, sys, time
top, victim, trigger = sys.argv[1:4]
libc = ctypes.CDLL(None, use_errno=True)
link = top + ".swap"
os.symlink(victim, link)
while os.path.lexists(trigger):
    time.sleep(0.0002)
AT_FDCWD, RENAME_EXCHANGE = -100, 2
if libc.renameat2(AT_FDCWD, link.encode(), AT_FDCWD, top.encode(), RENAME_EXCHANGE) != 0:
    error = ctypes.get_errno()
    print("late" if error == 2 else os.strerror(error))
    sys.exit(0 if error == 2 else 1)
print("files left:", sum(len(files) for _, _, files in os.walk(link)))
)";

struct Exchange {
    fs::path top;
    pid_t pid;
    fs::path log;
};

// Starts the exchange and waits until its link stands, so that it watches
// `trigger` before the deletion starts.
Exchange start_exchange(
    fs::path const& top, fs::path const& victim, fs::path const& trigger, fs::path const& log)
{
    Exchange exchange { top, start_as_other_user(exchange_script, { top, victim, trigger }, log), log };
    EXPECT_TRUE(tervak::test::wait_until([&] { return fs::is_symlink(top.string() + ".swap"); }))
        << read_whole_file(log);
    return exchange;
}

// What the exchange printed once it ended.
std::string finish_exchange(Exchange const& exchange)
{
    int const status = tervak::test::wait_for_exit(exchange.pid, std::chrono::seconds(30));
    if (status == -1)
        tervak::test::stop_program(exchange.pid);
    EXPECT_EQ(status, 0) << read_whole_file(exchange.log);
    return read_whole_file(exchange.log);
}

// What of `before` (a snapshot of `folder`) is gone from it or changed.
std::vector<std::string> lost_from(fs::path const& folder, tervak::test::TreeSnapshot const& before)
{
    auto const now = tervak::test::snapshot_tree(folder);
    std::vector<std::string> lost;
    for (auto const& [path, bytes] : before)
        if (auto const found = now.find(path); found == now.end() || found->second != bytes)
            lost.push_back(path);
    return lost;
}

// The listed files that are still there: in the game's own folder, under
// its name or, where a link stands there now, under the name the exchange
// gave it.
std::vector<std::string> listed_files_left(fs::path const& game_dir, std::vector<std::string> const& paths)
{
    std::vector<std::string> left;
    for (auto const& path : paths) {
        auto const top = game_dir / path.substr(0, path.find('/'));
        auto const own_top = fs::is_symlink(top) ? fs::path(top.string() + ".swap") : top;
        if (fs::exists(fs::symlink_status(own_top / path.substr(path.find('/') + 1))))
            left.push_back(path);
    }
    return left;
}

// After the last listed file is gone, the deletion removes the folders it
// emptied. Another member of the group swaps the game's top folder for a
// link to the player's copy of the game's layout at that moment: no folder
// of the copy goes, and the game's own folders go where the swap put them.
TEST_F(CommandHostTest, a_top_folder_swapped_for_a_link_after_the_last_file_leads_no_folder_removal_out_of_it)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    auto const game_dir = shared_game_folder(home.root());
    std::vector<std::string> paths;
    for (int folder = 0; folder < 60; ++folder)
        for (int file = 0; file < 25; ++file)
            paths.push_back(
                "Tervak/Content/Paks/" + std::to_string(folder) + "/file" + std::to_string(file) + ".pak");
    paths.push_back(shipping);
    record_installed_game(game_dir, paths);
    // The player's copy: the game's folders, empty, and a note of the player's.
    auto const copy = home.root() / "copy-of-the-layout";
    for (auto const& path : paths)
        fs::create_directories(copy / fs::path(path.substr(path.find('/') + 1)).parent_path());
    write_fixture_file(copy, "notes.txt", "the player's notes");
    auto const copy_before = tervak::test::snapshot_tree(copy);

    auto const exchange
        = start_exchange(game_dir / "Tervak", copy, game_dir / paths.back(), home.root() / "exchange.log");
    auto const deleted = host("delete_game");
    auto const exchanged = finish_exchange(exchange);

    EXPECT_EQ(lost_from(copy, copy_before), std::vector<std::string> {}) << exchanged;
    ASSERT_EQ(deleted.exit_code, 0) << last_output;
    EXPECT_EQ((*deleted.answer)["installedVersion"], nullptr);
    EXPECT_EQ(listed_files_left(game_dir, paths), std::vector<std::string> {});
}

// The same swap while the files are being deleted, in several rounds: a
// file whose checks had passed is deleted from the folder that was checked,
// never from the player's copy that the link leads to.
TEST_F(CommandHostTest, a_top_folder_swapped_for_a_link_during_the_deletion_deletes_nothing_through_it)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    auto const game_dir = shared_game_folder(home.root());
    auto const paths = tervak::test::numbered_files("Tervak/Content/Paks", 1000);
    int rounds_swapped_while_files_were_left = 0;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove_all(game_dir / "Tervak");
        fs::remove_all(game_dir / "Tervak.swap");
        record_installed_game(game_dir, paths);
        // The player's copy of the game, each file with bytes of the player's.
        auto const copy = home.root() / ("copy-" + std::to_string(round));
        for (auto const& path : paths)
            write_fixture_file(copy, path.substr(path.find('/') + 1), "the player's " + path);
        auto const copy_before = tervak::test::snapshot_tree(copy);

        auto const exchange = start_exchange(game_dir / "Tervak", copy, game_dir / paths[paths.size() / 2],
            home.root() / ("exchange-" + std::to_string(round) + ".log"));
        auto const deleted = host("delete_game");
        auto const exchanged = finish_exchange(exchange);

        EXPECT_EQ(lost_from(copy, copy_before), std::vector<std::string> {}) << exchanged;
        EXPECT_EQ(deleted.exit_code, 0) << last_output;
        EXPECT_EQ(listed_files_left(game_dir, paths), std::vector<std::string> {});
        if (exchanged.starts_with("files left: ") && exchanged != "files left: 0\n")
            ++rounds_swapped_while_files_were_left;
    }
    EXPECT_GT(rounds_swapped_while_files_were_left, 0) << "the swap never came while files were left";
}

TEST_F(CommandHostTest, a_link_put_in_place_of_the_update_area_during_an_update_leads_no_removal_out_of_it)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    auto const victim = home.root() / "victim";
    write_fixture_file(victim, "projects/discarded-7/important.txt", "the player's work");
    for (auto const* name : { "emptyA", "emptyB", "photos" })
        fs::create_directories(victim / name);
    auto const game_dir = shared_game_folder(home.root());
    auto const install_dir = game_dir.parent_path();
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
    auto const swapper = start_as_other_user(swap_script,
        { update_area.string(), (update_folder / "discarded-1").string(), victim.string() }, swap_log);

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
