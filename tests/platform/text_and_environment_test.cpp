#include "platform/environment.h"
#include "platform/executable_path.h"
#include "platform/os_error.h"
#include "support/fixture_files.h"
#include "support/temporary_folder.h"
#include "support/temporary_launcher_home.h"
#include "support/test_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace tervak;

TEST(OsError, texts_end_with_the_code_in_the_windows_form)
{
    EXPECT_EQ(platform::os_error_text(ENOSPC), "No space left on device (os error 28)");
    EXPECT_EQ(platform::os_error_text(ENOENT), "No such file or directory (os error 2)");
    errno = EACCES;
    EXPECT_EQ(platform::last_os_error_text(), "Permission denied (os error 13)");
}

TEST(Environment, a_value_that_is_not_utf8_counts_as_absent_and_an_empty_one_is_present)
{
    test::ScopedEnvironment environment;
    environment.set("TERVAK_TEST_VALUE", "\xd0\x9f\xd1\x83\xd1\x82\xd1\x8c");
    environment.set("TERVAK_TEST_BROKEN", "abc\xff");
    environment.set("TERVAK_TEST_EMPTY", "");
    environment.unset("TERVAK_TEST_UNSET");

    EXPECT_EQ(platform::environment_variable("TERVAK_TEST_VALUE"), "\xd0\x9f\xd1\x83\xd1\x82\xd1\x8c");
    EXPECT_EQ(platform::environment_variable("TERVAK_TEST_BROKEN"), std::nullopt);
    EXPECT_EQ(platform::environment_variable("TERVAK_TEST_EMPTY"), "");
    EXPECT_EQ(platform::environment_variable("TERVAK_TEST_UNSET"), std::nullopt);
    // A path is bytes: the same value counts there.
    EXPECT_EQ(platform::environment_path("TERVAK_TEST_BROKEN"), std::filesystem::path("abc\xff"));
    EXPECT_EQ(platform::environment_path("TERVAK_TEST_EMPTY"), std::nullopt);
}

TEST(ExecutablePath, the_system_answers_this_program_and_a_test_can_place_it_elsewhere)
{
    auto const real = platform::current_executable_path();
    ASSERT_TRUE(real) << real.error();
    EXPECT_EQ(*real, std::filesystem::canonical("/proc/self/exe"));
    {
        test::FixedExecutableLocator const fake(std::filesystem::path("/opt/elsewhere/Tervak.exe"));
        test::ScopedExecutableLocator const installed(fake);
        EXPECT_EQ(platform::current_executable_path(), std::filesystem::path("/opt/elsewhere/Tervak.exe"));
        EXPECT_EQ(platform::system_executable_locator().executable_path(), real);
    }
    EXPECT_EQ(platform::current_executable_path(), real);
}

namespace {

struct ProbeRun {
    int status;
    std::string output;
};

// Starts the start-path probe from `program` (a copy of it) with `more`
// arguments, runs `while_it_runs` once it has started and lets it go on.
ProbeRun run_start_path_probe(std::filesystem::path const& program, std::vector<std::string> const& more,
    std::function<void()> const& while_it_runs)
{
    namespace fs = std::filesystem;
    auto const folder = program.parent_path();
    fs::copy_file(TERVAK_START_PATH_PROBE, program);
    auto const ready = folder / "ready";
    auto const output = folder / "probe.log";
    std::vector<std::string> arguments { program.string(), ready.string(), (folder / "go").string() };
    arguments.insert(arguments.end(), more.begin(), more.end());
    auto const pid = test::start_program(arguments, output);
    if (test::wait_until([&] { return fs::exists(ready) || !test::program_running(pid); }))
        while_it_runs();
    test::write_fixture_file(folder, "go", "");
    int const status = test::wait_for_exit(pid, std::chrono::minutes(1));
    if (status == -1)
        test::stop_program(pid);
    return { status, test::read_whole_file(output) };
}

} // namespace

// A running program whose file is kept under a second name while another
// file is renamed over its path, as a previous launcher is put back over the
// one that runs, still names the path it was started from, as Windows does:
// it is still the program of that folder.
TEST(ExecutablePath, a_program_whose_file_is_replaced_while_it_runs_names_the_path_it_was_started_from)
{
    namespace fs = std::filesystem;
    test::TemporaryFolder folder;
    auto const program = folder.path() / "Tervak.exe";
    auto const run = run_start_path_probe(program, {}, [&] {
        fs::create_hard_link(program, folder.path() / "Tervak.exe.failed-update");
        fs::copy_file(TERVAK_START_PATH_PROBE, folder.path() / "Tervak.exe.previous");
        fs::rename(folder.path() / "Tervak.exe.previous", program);
    });
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, program.string() + "\n");
}

// Here, unlike on Windows, the file at a running program's path can be
// replaced or removed while it runs (a player's download folder tidied up, a
// script saved over the download). A copy of the running program (first-run
// setup, the hand-over) is the program that runs all the same, while it
// keeps naming the path it was started from.
TEST(ExecutablePath, a_copy_of_the_running_program_is_its_own_image_once_its_file_is_replaced_or_removed)
{
    namespace fs = std::filesystem;
    enum class Change { replaced, removed };
    for (auto const change : { Change::replaced, Change::removed }) {
        SCOPED_TRACE(change == Change::replaced ? "replaced" : "removed");
        test::TemporaryFolder folder;
        auto const program = folder.path() / "Tervak.exe";
        auto const copy = folder.path() / "installed" / "Tervak.exe";
        fs::create_directories(copy.parent_path());
        auto const run = run_start_path_probe(program, { copy.string() }, [&] {
            if (change == Change::replaced) {
                test::write_fixture_file(folder.path(), "script", "#!/bin/sh\necho 'not the launcher'\n");
                fs::rename(folder.path() / "script", program);
            } else {
                fs::remove(program);
            }
        });
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, program.string() + "\n");
        // Compared whole, and told apart by size: a program's bytes make no message.
        auto const copied = test::read_whole_file(copy);
        auto const running = test::read_whole_file(TERVAK_START_PATH_PROBE);
        EXPECT_TRUE(copied == running) << "the copy holds " << copied.size() << " bytes, the program "
                                       << running.size() << ": " << copied.substr(0, 40);
        EXPECT_EQ(fs::status(copy).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    }
}
