// The removal helper program itself, started as the launcher leaves it: by a
// stand-in launcher (a shell) that starts it, holds on until the test lets
// it go, and ends. Whatever the test changes meanwhile, the helper sees only
// once it removes.

#include "platform/held_folder.h"
#include "platform/registry.h"
#include "support/fixture_files.h"
#include "support/mount_namespace.h"
#include "support/temporary_launcher_home.h"
#include "support/test_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tervak::self_management {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char const* uninstall_key
    = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TervakLauncher";
constexpr char const* not_install_folder
    = "Error: Refusing to remove a folder that is not the launcher's install folder\n";

// The stand-in launcher: starts the helper told its own id, names the
// helper's id in $1, and ends once the test opens and closes the gate $2.
constexpr char const* stand_in_launcher = R"(TERVAK_UNINSTALL_PID=$$ "$0" &
echo $! > "$1"
read gate < "$2" || exit 0)";

// The player the helper runs as when the test runs as root, who would write
// through any folder's mode: another uid, the owner of the test's folders.
constexpr uid_t player_id = 1000;

// How the stand-in launcher, and with it the helper, is started.
struct HelperStart {
    char const* program = TERVAK_UNINSTALLER_PROGRAM;
    // As the player (when the test runs as root), its test folders given to it.
    bool as_player = false;
    // Runs the stand-in launcher, and so the helper, with a limit of its own.
    std::vector<std::string> wrapper {};
};

// Gives `root` and everything in it to the player, links themselves.
void give_to_player(fs::path const& root)
{
    ASSERT_EQ(::lchown(root.c_str(), player_id, player_id), 0);
    for (auto const& entry : fs::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(entry.path().c_str(), player_id, player_id), 0) << entry.path();
}

// Every file and folder below `root` with what the files hold.
std::map<std::string, std::string> tree_of(fs::path const& root)
{
    std::map<std::string, std::string> tree;
    for (auto const& entry : fs::recursive_directory_iterator(root)) {
        auto const name = fs::relative(entry.path(), root).string();
        tree[name] = entry.is_symlink() || entry.is_directory() ? "" : test::read_whole_file(entry.path());
    }
    return tree;
}

class UninstallerProgram : public ::testing::Test {
protected:
    UninstallerProgram()
    {
        // The helper is handed to this process when its launcher ends, so
        // that its exit status can be read.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        place_installation(install_dir());
        EXPECT_TRUE(registry.write_value(uninstall_key, "DisplayName", std::string("Орвилия")));
    }

    ~UninstallerProgram() override
    {
        if (m_launcher > 0) {
            test::stop_program(m_launcher);
            (void)test::wait_for_exit(m_helper, 60s);
        }
    }

    fs::path install_dir() const { return home.root() / "Games" / "Tervak"; }
    fs::path helper() const
    {
        return home.runtime_dir() / "tervak" / "uninstall-1" / "TervakUninstaller.exe";
    }
    fs::path output() const { return home.root() / "helper.out"; }
    fs::path gate() const { return home.root() / "gate"; }
    fs::path helper_id_file() const { return home.root() / "helper.pid"; }

    static void place_installation(fs::path const& folder)
    {
        test::write_fixture_file(folder, "Tervak.exe", "launcher");
        test::write_fixture_file(folder, "launcher/state.json", "{}");
        test::write_fixture_file(folder, "tervak/Tervak/Content/Paks/game.pak", "game");
    }

    bool entry_exists() { return registry.read_key(uninstall_key).value().has_value(); }

    std::string helper_output() const { return fs::exists(output()) ? test::read_whole_file(output()) : ""; }

    // Starts the helper as the launcher does, once it has checked the install
    // folder; answers when the helper waits for its launcher.
    void start_helper(HelperStart const& start = {})
    {
        auto const identity = platform::file_identity(install_dir()).value();
        home.environment().set("TERVAK_UNINSTALL_PATH", install_dir().string());
        home.environment().set("TERVAK_UNINSTALL_FOLDER_ID",
            std::to_string(identity.device) + ":" + std::to_string(identity.inode));
        fs::remove(gate());
        fs::remove(helper_id_file());
        fs::remove(output());
        // Written where the launcher writes it: the helper takes itself away.
        fs::create_directories(helper().parent_path());
        fs::copy_file(start.program, helper());
        ASSERT_EQ(::mkfifo(gate().c_str(), 0600), 0);
        auto command = start.wrapper;
        if (start.as_player && ::geteuid() == 0) {
            ASSERT_NO_FATAL_FAILURE(give_to_player(home.root()));
            command.insert(command.begin(),
                { "/usr/bin/setpriv", "--reuid=" + std::to_string(player_id),
                    "--regid=" + std::to_string(player_id), "--clear-groups" });
        }
        command.insert(command.end(),
            { "/bin/sh", "-c", stand_in_launcher, helper().string(), helper_id_file().string(),
                gate().string() });
        m_launcher = test::start_program(command, output());
        ASSERT_TRUE(test::wait_until([&] {
            return fs::exists(helper_id_file()) && test::read_whole_file(helper_id_file()).ends_with('\n');
        }));
        m_helper = std::stoi(test::read_whole_file(helper_id_file()));
    }

    // Ends the stand-in launcher; answers the helper's exit status once it
    // has ended, -1 when it runs on for a minute.
    int end_launcher()
    {
        int const gate_fd = ::open(gate().c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_GE(gate_fd, 0);
        ::close(gate_fd);
        EXPECT_EQ(test::wait_for_exit(m_launcher, 60s), 0);
        m_launcher = 0;
        return test::wait_for_exit(m_helper, 60s);
    }

    test::TemporaryLauncherHome home;
    platform::Registry& registry = platform::current_user_registry();

private:
    pid_t m_launcher = 0;
    pid_t m_helper = 0;
};

TEST_F(
    UninstallerProgram, removes_nothing_when_the_folder_at_the_path_is_no_longer_the_checked_install_folder)
{
    auto const moved = install_dir().parent_path() / "Tervak.moved";
    struct Case {
        char const* what;
        std::function<void()> after_check;
        std::string error;
        bool home_is_the_folder = false;
    };
    Case const cases[] = {
        { "another folder took its name",
            [&] {
                fs::rename(install_dir(), moved);
                place_installation(install_dir());
            },
            not_install_folder },
        { "a link to it took its name",
            [&] {
                fs::rename(install_dir(), moved);
                fs::create_directory_symlink(moved, install_dir());
            },
            "Error: Unable to remove " + install_dir().string() + ": Not a directory (os error 20)\n" },
        { "its launcher is gone", [&] { fs::remove(install_dir() / "Tervak.exe"); }, not_install_folder },
        { "it is the home folder", [] {}, not_install_folder, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(install_dir().parent_path());
        place_installation(install_dir());
        home.environment().set("HOME", (c.home_is_the_folder ? install_dir() : home.home()).string());
        ASSERT_NO_FATAL_FAILURE(start_helper());
        c.after_check();
        auto const at_path = tree_of(install_dir());
        auto const moved_away = fs::exists(moved) ? tree_of(moved) : std::map<std::string, std::string> {};

        EXPECT_EQ(end_launcher(), 1);

        EXPECT_EQ(helper_output(), c.error);
        EXPECT_EQ(tree_of(install_dir()), at_path);
        if (fs::exists(moved)) {
            EXPECT_EQ(tree_of(moved), moved_away);
        }
        EXPECT_TRUE(entry_exists());
        EXPECT_FALSE(fs::exists(helper())) << "the helper takes itself away whatever it did";
    }
}

TEST_F(UninstallerProgram, what_other_file_systems_mount_inside_outlives_the_removal_with_its_files)
{
    if (auto const refused = test::enter_private_mount_namespace())
        GTEST_SKIP() << *refused;
    // The player's screenshots folder shown inside (the same disk seen
    // twice), a second disk for game data, and one file mounted on its own.
    auto const outside = home.root() / "outside";
    test::write_fixture_file(outside, "screenshots/shot-1.png", "shot 1");
    test::write_fixture_file(outside, "screenshots/2024/shot-2.png", "shot 2");
    test::write_fixture_file(outside, "notes.txt", "notes");
    fs::create_directories(install_dir() / "screenshots");
    fs::create_directories(install_dir() / "tervak" / "drive");
    test::write_fixture_file(install_dir(), "tervak/notes.txt", "");
    auto const screenshots = test::ScopedMount::bind(outside / "screenshots", install_dir() / "screenshots");
    auto const drive = test::ScopedMount::tmpfs(install_dir() / "tervak" / "drive");
    auto const notes = test::ScopedMount::bind(outside / "notes.txt", install_dir() / "tervak" / "notes.txt");
    test::write_fixture_file(install_dir(), "tervak/drive/data/world.bin", "world");
    auto const outside_before = tree_of(outside);
    ASSERT_NO_FATAL_FAILURE(start_helper());

    EXPECT_EQ(end_launcher(), 0) << helper_output();

    EXPECT_EQ(tree_of(outside), outside_before);
    std::map<std::string, std::string> const left {
        { "screenshots", "" },
        { "screenshots/2024", "" },
        { "screenshots/2024/shot-2.png", "shot 2" },
        { "screenshots/shot-1.png", "shot 1" },
        { "tervak", "" },
        { "tervak/drive", "" },
        { "tervak/drive/data", "" },
        { "tervak/drive/data/world.bin", "world" },
        { "tervak/notes.txt", "notes" },
    };
    EXPECT_EQ(tree_of(install_dir()), left);
    auto const line = [&](char const* below) {
        return "Left " + (install_dir() / below).string() + ": another file system is mounted there\n";
    };
    EXPECT_EQ(helper_output(), line("screenshots") + line("tervak/drive") + line("tervak/notes.txt"));
    EXPECT_FALSE(entry_exists());
    EXPECT_FALSE(fs::exists(helper()));
}

// What the player may remove goes, whatever the modes of the player's own
// folders say, as a forced removal takes read-only entries: the launcher
// takes it all, with the entries after a read-only folder.
TEST_F(UninstallerProgram, the_players_read_only_folders_go_with_everything_after_them)
{
    test::write_fixture_file(install_dir(), "tervak/ro/f", "saved");
    test::write_fixture_file(install_dir(), "tervak/closed/f", "log");
    test::write_fixture_file(install_dir(), "tervak/zz-after/f", "later");
    test::write_fixture_file(install_dir(), "launcher/read-only.json", "{}");
    fs::permissions(install_dir() / "tervak" / "ro", static_cast<fs::perms>(0555));
    fs::permissions(install_dir() / "tervak" / "closed", fs::perms::none);
    fs::permissions(install_dir() / "launcher" / "read-only.json", static_cast<fs::perms>(0444));
    fs::permissions(install_dir(), static_cast<fs::perms>(0555));
    ASSERT_NO_FATAL_FAILURE(start_helper({ .as_player = true }));

    EXPECT_EQ(end_launcher(), 0) << helper_output();

    EXPECT_EQ(helper_output(), "");
    EXPECT_FALSE(fs::exists(install_dir()));
    EXPECT_FALSE(entry_exists());
}

// A file of another user's folder, which the player cannot remove, stays
// through every attempt; the rest goes, but the launcher and its entry stay,
// so that the player's next «Удалить» starts the removal again.
TEST_F(UninstallerProgram, what_the_removal_cannot_take_keeps_the_launcher_and_the_entry_for_another_try)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root";
    auto const locked = install_dir() / "tervak" / "locked";
    test::write_fixture_file(locked, "save.dat", "save");
    test::write_fixture_file(install_dir(), "tervak/zz-after/f", "later");
    HelperStart const start { .program = TERVAK_FEW_ATTEMPTS_UNINSTALLER_PROGRAM, .as_player = true };
    ASSERT_NO_FATAL_FAILURE(start_helper(start));
    ASSERT_EQ(::chown(locked.c_str(), 0, 0), 0);

    EXPECT_EQ(end_launcher(), 1);

    auto const line = [&](fs::path const& path, char const* text) {
        return "Left " + path.string() + ": " + text + "\n";
    };
    EXPECT_EQ(helper_output(),
        line(locked / "save.dat", "Permission denied (os error 13)")
            + line(install_dir() / "Tervak.exe", "kept so that the uninstallation can be started again")
            + "Error: Unable to remove " + install_dir().string() + ": Permission denied (os error 13)\n");
    std::map<std::string, std::string> const left {
        { "Tervak.exe", "launcher" },
        { "tervak", "" },
        { "tervak/locked", "" },
        { "tervak/locked/save.dat", "save" },
    };
    EXPECT_EQ(tree_of(install_dir()), left);
    EXPECT_TRUE(entry_exists());
    EXPECT_FALSE(fs::exists(helper()));

    // The obstacle lifted, the next uninstallation's helper finishes.
    ASSERT_EQ(::chown(locked.c_str(), player_id, player_id), 0);
    ASSERT_NO_FATAL_FAILURE(start_helper(start));

    EXPECT_EQ(end_launcher(), 0) << helper_output();

    EXPECT_EQ(helper_output(), "");
    EXPECT_FALSE(fs::exists(install_dir()));
    EXPECT_FALSE(entry_exists());
}

TEST_F(UninstallerProgram, a_tree_deeper_than_the_descriptors_it_may_hold_goes_whole)
{
    test::make_folder_chain(install_dir() / "tervak" / "deep", 2000);
    ASSERT_NO_FATAL_FAILURE(start_helper({ .wrapper = { "/usr/bin/prlimit", "--nofile=1024" } }));

    EXPECT_EQ(end_launcher(), 0) << helper_output();

    EXPECT_EQ(helper_output(), "");
    EXPECT_FALSE(fs::exists(install_dir()));
    EXPECT_FALSE(entry_exists());
}

} // namespace
} // namespace tervak::self_management
