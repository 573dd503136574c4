#include "game/running_game.h"

#include "game/game_executable.h"
#include "platform/current_process.h"

#include "support/temporary_folder.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

using namespace tervak::game;
namespace fs = std::filesystem;

namespace {

TEST(TasklistOutput, lists_another_process_of_that_name_in_any_ascii_case)
{
    auto const name = "Tervak-Win64-Shipping.exe";
    EXPECT_TRUE(tasklist_lists_other_process(
        "\"TERVAK-win64-shipping.EXE\",\"4242\",\"Console\",\"1\",\"10 K\"\r\n", name, 7));
    EXPECT_TRUE(tasklist_lists_other_process(
        "\"Tervak-Win64-Shipping.exe\",\"7\",\"Console\"\r\n \"Tervak-Win64-Shipping.exe\" , \"8\" \r\n",
        name, 7));
    EXPECT_FALSE(tasklist_lists_other_process(
        "\"Tervak-Win64-Shipping.exe\",\"7\",\"Console\",\"1\",\"10 K\"\r\n", name, 7));
    EXPECT_FALSE(tasklist_lists_other_process(
        "INFO: No tasks are running which match the specified criteria.\r\n", name, 7));
    EXPECT_FALSE(tasklist_lists_other_process("\"Tervak.exe\",\"42\"\r\n", name, 7));
    EXPECT_FALSE(tasklist_lists_other_process("", name, 7));
}

class FakeGame : public testing::Test {
protected:
    void SetUp() override
    {
        auto const executable = folder / shipping_executable_path();
        fs::create_directories(executable.parent_path());
        // A real program under the game's file name, so that the process list
        // shows it as the game.
        fs::copy_file("/bin/sleep", executable);
        state.current_path = folder.string();
    }
    bool running(int own_process_id) const
    {
        return is_game_process_running(state,
            RunningGameProbe { nullptr, tervak::platform::system_process_runner(),
                tervak::platform::system_file_system(), own_process_id });
    }

    tervak::test::TemporaryFolder temporary;
    fs::path folder = temporary.path();
    tervak::core::PersistedState state;
};

// The look is by name over all of the user's processes, and other tests (a
// launch through the window, the launch of a Windows game) run a game under
// the shipping name for a few seconds: "not running" is waited for.
TEST_F(FakeGame, is_seen_running_and_then_not)
{
    auto const own = tervak::platform::current_process_id();
    EXPECT_TRUE(tervak::test::wait_until([&] { return !running(own); }, std::chrono::seconds(30)));

    tervak::platform::ProcessSpec spec;
    spec.program = folder / shipping_executable_path();
    spec.arguments = { "30" };
    auto child = tervak::platform::system_process_runner().start(spec);
    ASSERT_TRUE(child.has_value()) << child.error();
    EXPECT_TRUE(running(own));
    // The launcher never counts itself as the game.
    EXPECT_TRUE(tervak::test::wait_until([&] { return !running((*child)->id()); }, std::chrono::seconds(20)));

    ASSERT_TRUE((*child)->kill().has_value());
    ASSERT_TRUE((*child)->wait().has_value());
    EXPECT_TRUE(tervak::test::wait_until([&] { return !running(own); }, std::chrono::seconds(30)));
}

TEST_F(FakeGame, is_looked_for_under_the_state_executable_in_the_resolved_game_folder)
{
    // A name of this test's own, so that games started by other tests at the
    // same time are not taken for this one.
    auto const name = "Tervak/Tervak/Binaries/Win64/Probe-" + folder.filename().string() + ".exe";
    fs::copy_file("/bin/sleep", folder / name);
    state.current_path.reset();
    state.executable = "Binaries\\Win64\\Probe-" + folder.filename().string() + ".exe";
    int resolved = 0;
    auto const probe
        = RunningGameProbe { [&](tervak::core::PersistedState const&) -> tervak::Result<fs::path> {
                                ++resolved;
                                return folder;
                            },
              tervak::platform::system_process_runner(), tervak::platform::system_file_system(),
              tervak::platform::current_process_id() };
    EXPECT_FALSE(is_game_process_running(state, probe));

    tervak::platform::ProcessSpec spec;
    spec.program = folder / name;
    spec.arguments = { "30" };
    auto child = tervak::platform::system_process_runner().start(spec);
    ASSERT_TRUE(child.has_value()) << child.error();
    EXPECT_TRUE(is_game_process_running(state, probe));
    EXPECT_EQ(resolved, 2);
    (void)(*child)->kill();
    (void)(*child)->wait();

    state.executable = "Binaries/Win64/Missing.exe";
    EXPECT_FALSE(is_game_process_running(state, probe));
}

} // namespace
