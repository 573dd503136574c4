// The launcher program's own start where it ends before its window: run
// without a display, a start that claimed its channel ends for want of one.

#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"
#include "support/test_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

using namespace tervak;

// A wrapper that names descriptors it never passed, as socket activation
// names them, and then execs the launcher (a script around it, a desktop
// that passes activation on): the start claims its channel as any start does.
TEST(LauncherStart, a_start_whose_environment_names_descriptors_it_was_never_given_claims_its_channel)
{
    test::TemporaryLauncherHome home;
    std::filesystem::copy_file(TERVAK_LAUNCHER_PROGRAM, home.executable());
    home.environment().unset("DISPLAY");
    home.environment().unset("WAYLAND_DISPLAY");
    for (char const* count : { "1", "2" }) {
        SCOPED_TRACE(std::string("LISTEN_FDS=") + count);
        auto const output = home.root() / (std::string("start-") + count + ".log");
        auto const pid = test::start_program(
            { "/bin/sh", "-c",
                std::string("LISTEN_PID=$$ LISTEN_FDS=") + count + " LISTEN_FDNAMES=x exec \"$0\"",
                home.executable().string() },
            output);
        // It ends before its window: well within a minute even sanitized on a loaded machine.
        int const status = test::wait_for_exit(pid, std::chrono::minutes(1));
        if (status == -1)
            test::stop_program(pid);
        EXPECT_EQ(status, 101) << test::read_whole_file(output);
        EXPECT_TRUE(test::read_whole_file(output).starts_with(
            "failed to run Tervak launcher: cannot open the display"))
            << test::read_whole_file(output);
    }
}

} // namespace
