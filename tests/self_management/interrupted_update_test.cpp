// What the start-up does with an update that was cut off, apart from the
// real updater: the starts it makes, and the updates it leaves alone.

#include "self_management/interrupted_update.h"

#include "platform/program_in_use.h"
#include "support/fixture_files.h"
#include "support/recording_runner.h"
#include "support/temporary_folder.h"
#include "support/test_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tervak::self_management {
namespace {

namespace fs = std::filesystem;

class InterruptedUpdateSettlement : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::write_fixture_file(app(), "Tervak.exe", "new");
        test::write_fixture_file(app(), "Tervak.exe.previous", "old");
        fs::create_directories(app() / "launcher");
    }

    fs::path app() const { return m_root.path() / "app"; }
    fs::path target() const { return app() / "Tervak.exe"; }
    fs::path backup() const { return app() / "Tervak.exe.previous"; }

    bool settle(std::vector<std::string> const& arguments = { "Tervak.exe" })
    {
        return settle_interrupted_update(target(), arguments,
            { .release_single_instance = [this] { ++m_releases; }, .processes = &m_runner });
    }

    test::TemporaryFolder m_root { "tervak-interrupted-update" };
    test::RecordingRunner m_runner;
    int m_releases = 0;
};

TEST_F(InterruptedUpdateSettlement, a_never_confirmed_launcher_gives_way_to_the_previous_one_which_is_started)
{
    EXPECT_TRUE(settle());
    EXPECT_EQ(test::read_whole_file(target()), "old");
    EXPECT_EQ(test::read_whole_file(app() / "Tervak.exe.failed-update"), "new");
    EXPECT_FALSE(fs::exists(backup()));
    ASSERT_EQ(m_runner.runs.size(), 1u);
    EXPECT_EQ(m_runner.runs[0].program, target());
    EXPECT_EQ(m_runner.runs[0].working_folder, app());
    EXPECT_TRUE(m_runner.runs[0].arguments.empty());
    EXPECT_EQ(m_releases, 1) << "the previous launcher must become the one instance";
}

TEST_F(InterruptedUpdateSettlement, an_update_still_under_way_is_left_to_its_updater)
{
    // The updater's own start of the new launcher.
    EXPECT_FALSE(settle({ "Tervak.exe", "--post-update", "--confirmation", "m.marker" }));
    // A process that runs the data folder's updater.
    auto const updater = app() / "launcher" / "TervakUpdater.exe";
    fs::copy_file("/bin/sleep", updater);
    auto const running = test::start_program({ updater.string(), "30" }, m_root.path() / "sleep.out");
    ASSERT_TRUE(test::wait_until([&] { return platform::process_runs_program(running, updater); }));
    EXPECT_FALSE(settle());
    test::stop_program(running);

    EXPECT_EQ(test::read_whole_file(target()), "new");
    EXPECT_EQ(test::read_whole_file(backup()), "old");
    EXPECT_TRUE(m_runner.runs.empty());
}

} // namespace
} // namespace tervak::self_management
