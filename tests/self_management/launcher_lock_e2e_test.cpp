// A launcher where the file system keeps no locks (flock refused through the
// without_flock wrapper) runs all the same and says so in its log.

#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"
#include "support/test_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tervak::self_management {
namespace {

TEST(LauncherExecutableLock, a_launcher_that_cannot_lock_its_executable_says_so_in_its_log_and_runs)
{
    test::TemporaryLauncherHome home;
    std::string const said = "Unable to lock the launcher's executable: No locks available (os error 37); an "
                             "update waits for this process by its id instead\n";
    struct Case {
        std::vector<std::string> wrapper;
        bool locks;
    };
    Case const cases[] = {
        { { TERVAK_WITHOUT_FLOCK }, false },
        { {}, true },
    };
    for (auto const& entry : cases) {
        auto command = entry.wrapper;
        command.insert(command.end(),
            { TERVAK_COMMAND_HOST, "--exe-dir", home.exe_dir().string(), "is_uninstall_requested" });
        auto const output = home.root() / (entry.locks ? "with-locks.out" : "without-locks.out");
        EXPECT_EQ(test::run_program(command, output), 0);
        auto const printed = test::read_whole_file(output);
        EXPECT_EQ(printed.find(said) != std::string::npos, !entry.locks) << printed;
        EXPECT_NE(printed.find("{\"answer\":false}"), std::string::npos) << printed;
    }
}

} // namespace
} // namespace tervak::self_management
