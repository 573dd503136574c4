// The real updater killed at each of its steps (strace delivers SIGKILL as
// the updater enters the system call of its next step), then the launcher
// started again: a "Tervak.exe" is there after every kill, and the next start
// ends with the confirmed new launcher or the previous one back in place, the
// update's record gone. The launchers are the command host under two inodes,
// "old" and "new".

#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"
#include "support/test_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tervak::self_management {
namespace {

namespace fs = std::filesystem;

constexpr char const* strace = "/usr/bin/strace";

enum class Kept { old_launcher, new_launcher };

struct KillPoint {
    char const* step; // what the updater had done when it was killed
    char const* system_calls; // the kill comes as the updater enters the `nth` of these
    int nth;
    bool confirms; // whether the new launcher's marker lies where it confirms
    Kept kept; // what the next start ends with
    char const* settled; // what its log says, "" for nothing to settle
    // Whether the new launcher, started just before the kill, may still be
    // on its way to its marker.
    bool marker_on_its_way = false;
};

class InterruptedUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(strace))
            GTEST_SKIP() << "strace is not installed";
        auto const probe = m_home.root() / "probe.out";
        if (test::run_program({ strace, "-qq", "-o", "/dev/null", "/bin/true" }, probe) != 0)
            GTEST_SKIP() << "strace cannot trace here: " << test::read_whole_file(probe);
        // Two inodes of the launcher and one of the updater of this test's own.
        // Copies, not links of the built program: the updater's exclusive lock
        // is on the inode, and any other test running the command host holds
        // a shared one there, which would make the updater try again and so
        // move each kill to another step.
        fs::create_directories(originals());
        fs::copy_file(TERVAK_COMMAND_HOST, old_launcher());
        fs::copy_file(TERVAK_COMMAND_HOST, new_launcher());
        fs::copy_file(TERVAK_UPDATER_PROGRAM, originals() / "TervakUpdater.exe");
    }

    fs::path originals() const { return m_home.root() / "originals"; }
    fs::path old_launcher() const { return originals() / "old"; }
    fs::path new_launcher() const { return originals() / "new"; }

    static void link(fs::path const& existing, fs::path const& name)
    {
        fs::create_directories(name.parent_path());
        fs::create_hard_link(existing, name);
    }

    static std::vector<fs::path> markers_in(fs::path const& folder)
    {
        std::vector<fs::path> found;
        for (auto const& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".marker")
                found.push_back(entry.path());
        return found;
    }

    test::TemporaryLauncherHome m_home;
};

TEST_F(InterruptedUpdate, a_launcher_stays_in_place_and_the_next_start_keeps_the_confirmed_one_or_the_old)
{
    constexpr char const* links = "link,linkat";
    constexpr char const* renames = "rename,renameat,renameat2";
    constexpr char const* unlinks = "unlink,unlinkat";
    constexpr char const* spawns = "clone,clone3,vfork,fork";
    constexpr char const* never_replaced = "the launcher was never replaced; removed ";
    constexpr char const* confirmed = "the new launcher had confirmed its start; removed ";
    constexpr char const* restored
        = "the new launcher never confirmed its start; the previous launcher is back";
    constexpr char const* leftover = "removed the confirmation marker ";
    constexpr char const* record_only = "removed the record ";
    KillPoint const kill_points[] = {
        // Before its first step the updater writes its record: a temporary
        // file renamed into place.
        { "wrote the record's temporary file", renames, 1, true, Kept::old_launcher, "" },
        { "removed an earlier backup", links, 1, true, Kept::old_launcher, record_only },
        { "gave the old launcher its backup name", renames, 2, true, Kept::old_launcher, never_replaced },
        { "renamed the new launcher over the old", spawns, 1, true, Kept::old_launcher, restored },
        { "started the new launcher, which confirms", "wait4,waitid", 1, true, Kept::new_launcher, confirmed,
            true },
        { "saw the confirmation", unlinks, 2, true, Kept::new_launcher, confirmed },
        { "removed the backup", unlinks, 3, true, Kept::new_launcher, leftover },
        { "removed the marker", unlinks, 4, true, Kept::new_launcher, record_only },
        // The new launcher's marker is outside its data folder: it never
        // confirms, and the updater rolls back.
        { "began the rollback", links, 2, false, Kept::old_launcher, restored },
        { "kept the failed update", renames, 3, false, Kept::old_launcher, restored },
        { "put the old launcher back", unlinks, 3, false, Kept::old_launcher, record_only },
        { "removed the record of the undone update", spawns, 2, false, Kept::old_launcher, "" },
    };
    int index = 0;
    for (auto const& point : kill_points) {
        SCOPED_TRACE(point.step);
        auto const app = m_home.root() / ("app-" + std::to_string(++index));
        auto const target = app / "Tervak.exe";
        auto const backup = app / "Tervak.exe.previous";
        auto const data = app / "launcher";
        auto const updater = data / "TervakUpdater.exe";
        auto const source = data / "downloads" / "tervak-launcher-setup-9.9.9.exe";
        // What each program run of this case prints, beside the case's folder.
        auto const output = [&](char const* run) {
            return app.parent_path() / (app.filename().string() + "-" + run + ".out");
        };
        link(old_launcher(), target);
        link(new_launcher(), source);
        link(originals() / "TervakUpdater.exe", updater);
        fs::create_directories(app / "elsewhere");
        auto const marker = (point.confirms ? data : app / "elsewhere") / "update-confirmed-4242.marker";

        auto const killed = output("updater");
        auto const injection
            = std::string(point.system_calls) + ":signal=SIGKILL:when=" + std::to_string(point.nth);
        EXPECT_EQ(test::run_program(
                      { strace, "-qq", "-o", "/dev/null", "-e", "inject=" + injection, updater.string(),
                          "--source", source.string(), "--target", target.string(), "--backup",
                          backup.string(), "--workdir", app.string(), "--confirmation", marker.string() },
                      killed),
            -1)
            << "the updater was not killed: " << test::read_whole_file(killed);
        EXPECT_TRUE(fs::is_regular_file(target)) << "no launcher after the kill";
        if (point.marker_on_its_way) {
            EXPECT_TRUE(test::wait_until([&] { return !markers_in(data).empty(); }));
        }

        auto const next = output("next");
        int const exit_code
            = test::run_program({ target.string(), "--exe-dir", app.string(), "get_launcher_state" }, next);
        auto const printed = test::read_whole_file(next);
        EXPECT_EQ(exit_code, 0) << printed;
        bool const put_back = std::string_view(point.settled) == restored;
        EXPECT_EQ(printed.find("{\"restoredPreviousLauncher\":true}") != std::string::npos, put_back)
            << printed;
        if (*point.settled == '\0') {
            EXPECT_EQ(printed.find("Interrupted launcher update"), std::string::npos) << printed;
        } else {
            EXPECT_NE(
                printed.find(std::string("Interrupted launcher update: ") + point.settled), std::string::npos)
                << printed;
        }
        auto const expected = point.kept == Kept::old_launcher ? old_launcher() : new_launcher();
        EXPECT_TRUE(fs::equivalent(target, expected)) << "the start ended with the other launcher";
        EXPECT_FALSE(fs::exists(backup));
        EXPECT_TRUE(markers_in(data).empty());
        EXPECT_FALSE(fs::exists(data / "launcher-update.json"));

        // Settled once: the start after it finds nothing to do.
        auto const again = output("again");
        EXPECT_EQ(
            test::run_program({ target.string(), "--exe-dir", app.string(), "get_launcher_state" }, again),
            0);
        EXPECT_EQ(test::read_whole_file(again).find("Interrupted launcher update"), std::string::npos)
            << test::read_whole_file(again);
    }
}

} // namespace
} // namespace tervak::self_management
