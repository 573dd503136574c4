// The lock that keeps the updater from a launcher's executable while the
// launcher runs: a launcher that cannot take it (flock refused through the
// without_flock wrapper, no private folder) runs all the same and says so in
// its log, and another user's lock on the executable itself holds up
// nothing of the player's.

#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"
#include "support/test_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tervak::self_management {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(LauncherExecutableLock, a_launcher_that_cannot_lock_its_executable_says_so_in_its_log_and_runs)
{
    test::TemporaryLauncherHome home;
    std::string const waits_by_id = "; an update waits for this process by its id instead\n";
    struct Case {
        char const* name;
        std::vector<std::string> wrapper;
        // What the launcher says of its lock; nothing when it has it.
        std::string said;
    };
    Case const cases[] = {
        { "no locks", { TERVAK_WITHOUT_FLOCK },
            "Unable to lock the launcher's executable: No locks available (os error 37)" + waits_by_id },
        { "no private folder",
            { "/usr/bin/env", "-u", "HOME", "-u", "XDG_RUNTIME_DIR", "-u", "XDG_CACHE_HOME" },
            "Unable to lock the launcher's executable: Unable to prepare private folder: no HOME or "
            "XDG_RUNTIME_DIR"
                + waits_by_id },
        { "locked", {}, "" },
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.name);
        auto command = entry.wrapper;
        command.insert(command.end(),
            { TERVAK_COMMAND_HOST, "--exe-dir", home.exe_dir().string(), "is_uninstall_requested" });
        auto const output = home.root() / (std::string(entry.name) + ".out");
        EXPECT_EQ(test::run_program(command, output), 0);
        auto const printed = test::read_whole_file(output);
        if (entry.said.empty())
            EXPECT_EQ(printed.find("Unable to lock"), std::string::npos) << printed;
        else
            EXPECT_NE(printed.find(entry.said), std::string::npos) << printed;
        EXPECT_NE(printed.find("{\"answer\":false}"), std::string::npos) << printed;
    }
}

// Whether a lock of someone else's on the file keeps this process from an
// exclusive one.
bool locked_elsewhere(fs::path const& file)
{
    int const descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    bool const held = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(descriptor);
    return held;
}

std::string tag_of(fs::path const& path)
{
    auto const bytes = test::read_whole_file(path);
    return bytes.substr(bytes.size() - 3);
}

// An install folder that every user can reach (on a disk under /mnt or
// /media, say) lets any of them flock Tervak.exe: neither an exclusive nor
// a shared lock of another user's holds up the player's launcher or its
// self-update.
TEST(LauncherExecutableLock, another_users_lock_on_the_executable_holds_up_neither_a_start_nor_an_update)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    test::TemporaryLauncherHome home;
    for (auto const& folder : { home.root(), home.exe_dir() })
        fs::permissions(folder, static_cast<fs::perms>(0755));
    fs::create_directories(home.data_dir() / "downloads");
    auto const source = home.data_dir() / "downloads" / "tervak-launcher-setup-9.0.exe";
    for (std::string const kind : { "-x", "-s" }) {
        SCOPED_TRACE(kind);
        fs::remove(home.executable());
        fs::copy_file(TERVAK_COMMAND_HOST, home.executable());
        fs::permissions(home.executable(), static_cast<fs::perms>(0755));
        auto const holder_log = home.root() / ("holder" + kind + ".log");
        auto const holder = test::start_program(
            { "/usr/bin/setpriv", "--reuid=4321", "--regid=4321", "--clear-groups", "/bin/sh", "-c",
                "exec 9<\"$0\" && /usr/bin/flock " + kind + " 9 && exec /bin/sleep 600",
                home.executable().string() },
            holder_log);
        ASSERT_TRUE(test::wait_until([&] { return locked_elsewhere(home.executable()); }))
            << test::read_whole_file(holder_log);

        // A start takes a fraction of a second even sanitized; a minute leaves
        // a loaded machine room, and one held up by the lock never ends.
        auto const start_log = home.root() / ("start" + kind + ".log");
        auto const start = test::start_program(
            { home.executable().string(), "--exe-dir", home.exe_dir().string(), "is_uninstall_requested" },
            start_log);
        int const status = test::wait_for_exit(start, 1min);
        if (status == -1)
            test::stop_program(start);
        auto const printed = test::read_whole_file(start_log);
        EXPECT_EQ(status, 0) << printed;
        EXPECT_NE(printed.find("{\"answer\":false}"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("Unable to lock"), std::string::npos) << printed;

        test::write_fixture_file(source.parent_path(), source.filename().string(),
            test::read_whole_file(TERVAK_FAKE_LAUNCHER) + "NEW");
        fs::permissions(source, static_cast<fs::perms>(0755));
        auto const update_log = home.root() / ("update" + kind + ".log");
        EXPECT_EQ(test::run_program({ TERVAK_SHORT_LIMIT_UPDATER_PROGRAM, "--source", source.string(),
                                        "--target", home.executable().string(), "--backup",
                                        (home.exe_dir() / "Tervak.exe.previous").string(), "--workdir",
                                        home.exe_dir().string(), "--confirmation",
                                        (home.data_dir() / "update-confirmed-42.marker").string() },
                      update_log),
            0)
            << test::read_whole_file(update_log);
        EXPECT_EQ(tag_of(home.executable()), "NEW");
        EXPECT_TRUE(test::program_running(holder)) << "the other user's lock ended before";
        test::stop_program(holder);
    }
}

} // namespace
} // namespace tervak::self_management
