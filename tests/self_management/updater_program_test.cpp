// The updater program itself, against fake launchers in a temporary folder.

#include "support/file_mode.h"
#include "support/fixture_files.h"
#include "support/temporary_folder.h"
#include "support/temporary_launcher_home.h"
#include "support/test_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace tervak::self_management {
namespace {

namespace fs = std::filesystem;

std::string const updater_program = TERVAK_UPDATER_PROGRAM;
// The same program with a one-second confirmation limit.
std::string const short_limit_updater = TERVAK_SHORT_LIMIT_UPDATER_PROGRAM;

// Lays out an install folder holding an OLD launcher and a downloaded NEW one, and points the
// environment at temporary paths. A test runs the updater to its end, then reads the outcome from
// the launchers' tags, the files left behind, the captured output and the fake launcher's log.
class UpdaterProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(app() / "launcher" / "downloads");
        place_launcher(target(), "OLD");
        place_launcher(source(), "NEW");
        // The launchers' locks live in the user's private folder: a temporary one here.
        for (auto const* folder : { "home", "runtime" }) {
            fs::create_directories(m_root.path() / folder);
            fs::permissions(m_root.path() / folder, fs::perms::owner_all);
        }
        m_environment.set("HOME", (m_root.path() / "home").string());
        // A value inherited from the session that runs the tests would point outside the temporary
        // folder.
        m_environment.unset("XDG_CACHE_HOME");
        m_environment.set("XDG_RUNTIME_DIR", (m_root.path() / "runtime").string());
        m_environment.set("FAKE_LAUNCHER_LOG", log().string());
        m_environment.set("FAKE_LAUNCHER_MODE", "confirm");
    }

    fs::path app() const { return m_root.path() / "app"; }
    fs::path target() const { return app() / "Tervak.exe"; }
    fs::path source() const { return app() / "launcher" / "downloads" / "tervak-launcher-setup-9.0.exe"; }
    fs::path backup() const { return app() / "Tervak.exe.previous"; }
    fs::path failed_update() const { return app() / "Tervak.exe.failed-update"; }
    fs::path marker() const { return app() / "launcher" / "update-confirmed-42.marker"; }
    fs::path log() const { return m_root.path() / "launcher.log"; }
    fs::path output() const { return m_root.path() / "updater.out"; }

    // Appends the tag to the fake launcher's own bytes: the file still runs, since the loader
    // ignores what follows the program, and its end tells which copy it is.
    static void place_launcher(fs::path const& path, std::string const& tag)
    {
        test::write_fixture_file(
            path.parent_path(), path.filename().string(), test::read_whole_file(TERVAK_FAKE_LAUNCHER) + tag);
        fs::permissions(path, static_cast<fs::perms>(0755));
    }

    // Relies on tags of exactly three characters; a file shorter than that would make the
    // subtraction wrap and substr throw.
    static std::string tag_of(fs::path const& path)
    {
        auto const bytes = test::read_whole_file(path);
        return bytes.substr(bytes.size() - 3);
    }

    // Tests replace arguments by position, so the order matters: index 2 is the source, 6 the
    // backup, and the marker comes last.
    std::vector<std::string> arguments(std::string const& program) const
    {
        return { program, "--source", source().string(), "--target", target().string(), "--backup",
            backup().string(), "--workdir", app().string(), "--confirmation", marker().string() };
    }

    int run(std::vector<std::string> const& command) const { return test::run_program(command, output()); }

    std::string error_line() const { return fs::exists(output()) ? test::read_whole_file(output()) : ""; }

    // Polls, because the restarted launcher runs on its own and may write its line after the
    // updater has ended. The whole log must equal that line, so a log left from an earlier run
    // would fail the check.
    bool old_launcher_restarted() const
    {
        return test::wait_until(
            [&] { return fs::exists(log()) && test::read_whole_file(log()) == "restarted OLD\n"; });
    }

    // Declared before the environment and so destroyed after it: the folder outlives the variables
    // that point into it.
    test::TemporaryFolder m_root { "tervak-updater" };
    test::ScopedEnvironment m_environment;
};

TEST_F(UpdaterProgram, a_confirmed_update_leaves_the_new_launcher_without_marker_or_backup)
{
    ASSERT_EQ(run(arguments(updater_program)), 0) << error_line();
    EXPECT_EQ(tag_of(target()), "NEW");
    // The download is moved into place, not copied, so nothing remains at its old path.
    EXPECT_FALSE(fs::exists(source()));
    EXPECT_FALSE(fs::exists(backup()));
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_FALSE(fs::exists(failed_update()));
    EXPECT_EQ(error_line(), "");
}

TEST_F(UpdaterProgram, a_new_launcher_that_does_not_confirm_is_rolled_back_and_the_old_one_restarted)
{
    struct Case {
        char const* mode;
        std::string program;
        char const* reason;
    };
    // Covers an early exit, a crash, silence and a failed start. Only the silent launcher needs
    // the short-limit program, whose one second also appears in the expected message.
    Case const cases[] = {
        { "exit0", updater_program, "Updated launcher exited before confirmation (exit code: 0)" },
        { "crash", updater_program, "Updated launcher exited before confirmation (signal: 11 (SIGSEGV))" },
        { "hang", short_limit_updater, "Updated launcher did not confirm startup within 1 seconds" },
        { "not runnable", updater_program,
            "Updated launcher did not start: Permission denied (os error 13)" },
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.mode);
        fs::remove(log());
        fs::remove(output());
        // The previous case moved the source away, so it is placed again. The target needs no such
        // step, because each rollback puts OLD back.
        place_launcher(source(), "NEW");
        // Without the execute bits the file can still be read and moved, so the failure (EACCES,
        // 13) comes only when the updater starts it, after the swap.
        if (std::string_view(entry.mode) == "not runnable")
            fs::permissions(source(), static_cast<fs::perms>(0644));
        m_environment.set("FAKE_LAUNCHER_MODE", entry.mode);

        EXPECT_EQ(run(arguments(entry.program)), 1);
        EXPECT_EQ(
            error_line(), "Error: \"" + std::string(entry.reason) + "; previous launcher was restored\"\n");
        EXPECT_EQ(tag_of(target()), "OLD");
        EXPECT_EQ(tag_of(failed_update()), "NEW") << "a later rollback replaces the copy of an earlier one";
        EXPECT_FALSE(fs::exists(backup()));
        EXPECT_TRUE(old_launcher_restarted());
    }
}

TEST_F(UpdaterProgram, waits_until_the_running_launcher_lets_go_of_its_executable)
{
    auto const holder = test::start_program({ target().string(), "--hold-lock-ms", "1000" }, output());
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(log()); }));
    auto const started = std::chrono::steady_clock::now();
    EXPECT_EQ(run(arguments(updater_program)), 0) << error_line();
    // The launcher holds on for 1000 ms, but the clock starts only once its log has appeared; the
    // 300 ms of slack cover the part already spent.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(700));
    EXPECT_EQ(tag_of(target()), "NEW");
    test::stop_program(holder);
}

// The updater has no lock to wait on here, so the process id in the marker's name is what tells it
// which launcher must end first.
TEST_F(UpdaterProgram, where_no_lock_can_be_kept_waits_for_the_old_launcher_by_its_id)
{
    struct Case {
        char const* name;
        std::vector<std::string> wrapper;
    };
    Case const cases[] = {
        { "a file system without locks", { TERVAK_WITHOUT_FLOCK } },
        { "no private folder for the lock",
            { "/usr/bin/env", "-u", "HOME", "-u", "XDG_RUNTIME_DIR", "-u", "XDG_CACHE_HOME" } },
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Lines from the previous case would end the wait for the holder's line at once.
        fs::remove(log());
        place_launcher(target(), "OLD");
        place_launcher(source(), "NEW");
        // The holder and the updater run under the same wrapper, so both meet the same lack of a
        // lock. The wrapper has to replace itself with the launcher, as env does, for the holder's
        // id to be the launcher's own.
        auto holding = entry.wrapper;
        holding.insert(holding.end(), { target().string(), "--hold-lock-ms", "1500" });
        auto const holder = test::start_program(holding, output());
        // The holder creates its log before it writes the line, so the wait is for the line itself.
        ASSERT_TRUE(
            test::wait_until([&] { return fs::exists(log()) && !test::read_whole_file(log()).empty(); }));
        // Proves that the wrapper took effect; with a lock held, the updater could pass by waiting
        // on that instead of the id.
        ASSERT_EQ(test::read_whole_file(log()), "not locked\n");
        // As the launcher names it: its own process id in the marker's name.
        auto command = arguments(short_limit_updater);
        // Replaces the fixture's marker, whose 42 is not the holder's id.
        command.back()
            = (app() / "launcher" / ("update-confirmed-" + std::to_string(holder) + ".marker")).string();
        command.insert(command.begin(), entry.wrapper.begin(), entry.wrapper.end());
        auto const started = std::chrono::steady_clock::now();

        EXPECT_EQ(run(command), 0) << error_line();
        // The holder stays for 1500 ms, which leaves 500 ms for what passed before the clock
        // started.
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
        // Has to come before stop_program, which would end the holder and make this check pass
        // regardless.
        EXPECT_FALSE(test::program_running(holder)) << "replaced while the old launcher ran";
        EXPECT_EQ(tag_of(target()), "NEW");
        test::stop_program(holder);
    }
}

TEST_F(UpdaterProgram, a_source_on_another_volume_is_reported_and_the_old_launcher_put_back)
{
    struct stat shm {
    }, here {};
    // A rename fails with EXDEV (18) only between different file systems, so the test needs
    // /dev/shm to be on another device than the install folder.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(app().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second volume";
    // Used for its unique name, which the folder in /dev/shm borrows.
    test::TemporaryFolder other_volume_root { "tervak-exdev" };
    auto const elsewhere = fs::path("/dev/shm") / other_volume_root.path().filename();
    fs::create_directories(elsewhere);
    auto const remote_source = elsewhere / "new.exe";
    place_launcher(remote_source, "NEW");
    auto command = arguments(updater_program);
    command[2] = remote_source.string();

    EXPECT_EQ(run(command), 1);
    EXPECT_EQ(error_line(),
        "Error: \"Unable to install updated launcher; previous version was restored: Invalid cross-device "
        "link (os "
        "error 18)\"\n");
    EXPECT_EQ(tag_of(target()), "OLD");
    EXPECT_EQ(tag_of(remote_source), "NEW");
    // The folder in /dev/shm is not the one TemporaryFolder made, so it is removed by hand. The
    // checks above are EXPECTs, so a failed one still reaches this line.
    fs::remove_all(elsewhere);
}

TEST_F(UpdaterProgram, refuses_bad_command_lines_before_touching_a_file)
{
    auto other_folder = arguments(updater_program);
    other_folder[6] = (app() / "launcher" / "Tervak.exe.previous").string();
    auto same_file = arguments(updater_program);
    // Differs from the target as text but names the same file, so comparing the two strings would
    // not catch it.
    same_file[2] = (app() / "." / "Tervak.exe").string();
    auto folder_source = arguments(updater_program);
    // This path exists but is a folder, so a check for existence alone would let it through.
    folder_source[2] = (app() / "launcher").string();
    struct Case {
        std::vector<std::string> command;
        char const* line;
    };
    Case const cases[] = {
        { { updater_program }, "Error: \"Missing required argument --source\"\n" },
        { other_folder, "Error: \"Updater backup must be in the launcher directory\"\n" },
        { same_file, "Error: \"Invalid updater source or target\"\n" },
        { folder_source, "Error: \"Invalid updater source or target\"\n" },
    };
    for (auto const& entry : cases) {
        fs::remove(output());
        EXPECT_EQ(run(entry.command), 1);
        EXPECT_EQ(error_line(), entry.line);
        EXPECT_EQ(tag_of(target()), "OLD");
        EXPECT_EQ(tag_of(source()), "NEW");
        // No log means that neither launcher was started. The fixture's folder is new for each
        // test, so an earlier test cannot have left one.
        EXPECT_FALSE(fs::exists(log()));
    }
}

} // namespace
} // namespace tervak::self_management
