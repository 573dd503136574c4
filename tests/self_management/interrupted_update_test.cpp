// What the start-up does with an update that was cut off, apart from the
// real updater: the starts it makes, the updates it leaves alone, and the
// files beside the launcher that are no update of its updater.

#include "self_management/interrupted_update.h"

#include "platform/program_in_use.h"
#include "self_management/updater/update_record.h"
#include "support/fixture_files.h"
#include "support/recording_runner.h"
#include "support/temporary_folder.h"
#include "support/test_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tervak::self_management {
namespace {

namespace fs = std::filesystem;

class InterruptedUpdateSettlement : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(app() / "launcher");
        // The previous launcher is a launcher program (its file carries a
        // version); the new one is a launcher the updater put in its place.
        place(target(), TERVAK_FAKE_LAUNCHER, "NEW");
        place(backup(), TERVAK_FAKE_NEWER_LAUNCHER, "OLD");
    }

    fs::path app() const { return m_root.path() / "app"; }
    fs::path target() const { return app() / "Tervak.exe"; }
    fs::path backup() const { return app() / "Tervak.exe.previous"; }
    fs::path failed_update() const { return app() / "Tervak.exe.failed-update"; }
    fs::path marker() const { return app() / "launcher" / "update-confirmed-4242.marker"; }
    fs::path record() const { return app() / "launcher" / "launcher-update.json"; }

    static void place(fs::path const& path, char const* program, std::string const& tag)
    {
        fs::remove(path);
        test::write_fixture_file(
            path.parent_path(), path.filename().string(), test::read_whole_file(program) + tag);
        fs::permissions(path, static_cast<fs::perms>(0755));
    }

    static std::string tag_of(fs::path const& path)
    {
        auto const bytes = test::read_whole_file(path);
        return bytes.substr(bytes.size() - 3);
    }

    // What the updater writes before its first step, once the new launcher
    // is at the target and the previous one is the backup.
    void record_update(std::optional<fs::path> confirmation = std::nullopt)
    {
        UpdateRecord const update { .target = target(),
            .backup = backup(),
            .confirmation = confirmation.value_or(marker()),
            .previous_launcher = platform::file_identity(backup()).value(),
            .new_launcher = platform::file_identity(target()).value() };
        ASSERT_TRUE(write_update_record(update, platform::system_file_system()));
    }

    bool settle(std::vector<std::string> const& arguments = { "Tervak.exe" })
    {
        return settle_interrupted_update(target(), arguments,
            { .hold_single_instance = [this] { m_channel.push_back("hold"); },
                .pass_single_instance = [this] { m_channel.push_back("pass"); },
                .keep_single_instance = [this] { m_channel.push_back("keep"); },
                .processes = m_processes });
    }

    test::TemporaryFolder m_root { "tervak-interrupted-update" };
    test::RecordingRunner m_runner;
    platform::ProcessRunner* m_processes = &m_runner;
    std::vector<std::string> m_channel;
};

TEST_F(InterruptedUpdateSettlement, a_never_confirmed_launcher_gives_way_to_the_previous_one_which_is_started)
{
    record_update();
    EXPECT_TRUE(settle());
    EXPECT_EQ(tag_of(target()), "OLD");
    EXPECT_EQ(tag_of(failed_update()), "NEW");
    EXPECT_FALSE(fs::exists(backup()));
    EXPECT_FALSE(fs::exists(record()));
    ASSERT_EQ(m_runner.runs.size(), 1u);
    EXPECT_EQ(m_runner.runs[0].program, target());
    EXPECT_EQ(m_runner.runs[0].working_folder, app());
    EXPECT_TRUE(m_runner.runs[0].arguments.empty());
    EXPECT_EQ(m_channel, (std::vector<std::string> { "hold", "pass" }))
        << "the previous launcher must become the one instance";
}

// An uninstall request is never turned into a hand-over: the update is
// settled all the same, and this launcher goes on to offer the removal.
TEST_F(
    InterruptedUpdateSettlement, with_an_uninstall_request_the_previous_launcher_is_put_back_but_not_started)
{
    record_update();
    EXPECT_FALSE(settle({ "Tervak.exe", "--uninstall" })) << "this launcher goes on";
    EXPECT_EQ(tag_of(target()), "OLD");
    EXPECT_EQ(tag_of(failed_update()), "NEW");
    EXPECT_FALSE(fs::exists(backup()));
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_TRUE(m_runner.runs.empty());
    EXPECT_TRUE(m_channel.empty());
}

TEST_F(InterruptedUpdateSettlement, a_confirmation_counts_and_goes_only_as_a_marker_in_the_data_folder)
{
    struct Case {
        char const* name;
        fs::path confirmation;
        bool confirms;
    };
    Case const cases[] = {
        { "the marker the launcher wrote", marker(), true },
        { "a file beside the launcher", app() / "notes.txt", false },
        { "another file of the data folder", app() / "launcher" / "state.json", false },
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.name);
        SetUp();
        test::write_fixture_file(
            entry.confirmation.parent_path(), entry.confirmation.filename().string(), "kept");
        record_update(entry.confirmation);

        EXPECT_EQ(settle(), !entry.confirms) << "an unconfirmed update gives way to the previous launcher";
        EXPECT_EQ(tag_of(target()), entry.confirms ? "NEW" : "OLD");
        EXPECT_FALSE(fs::exists(backup()));
        EXPECT_EQ(fs::exists(entry.confirmation), !entry.confirms);
        EXPECT_FALSE(fs::exists(record()));
    }
}

TEST_F(InterruptedUpdateSettlement, a_previous_launcher_that_cannot_start_gives_the_name_back_and_the_channel)
{
    // A launcher program all the same, which the system refuses to run.
    fs::permissions(backup(), static_cast<fs::perms>(0644));
    record_update();
    m_processes = &platform::system_process_runner();

    EXPECT_FALSE(settle()) << "this launcher goes on";
    EXPECT_EQ(tag_of(target()), "NEW");
    EXPECT_EQ(tag_of(backup()), "OLD");
    EXPECT_FALSE(fs::exists(failed_update()));
    // Settled: the next start leaves the kept backup alone.
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_EQ(m_channel, (std::vector<std::string> { "hold", "keep" }));
    m_channel.clear();
    EXPECT_FALSE(settle());
    EXPECT_EQ(tag_of(backup()), "OLD");
    EXPECT_TRUE(m_channel.empty());
}

TEST_F(InterruptedUpdateSettlement, files_the_updater_did_not_leave_are_left_alone)
{
    struct Case {
        char const* name;
        std::string backup_bytes; // what bears the backup's name; empty: the launcher program of SetUp
        bool recorded; // whether an update was recorded, naming the file then at the backup
    };
    Case const cases[] = {
        { "a text file, no update recorded", "Saved by a browser\n", false },
        { "a script, no update recorded", "#!/bin/sh\nexit 0\n", false },
        { "a launcher program, no update recorded", "", false },
        // The record names a file that is not a launcher program: settled, and left.
        { "a text file that the record names", "Saved by a browser\n", true },
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.name);
        SetUp();
        fs::remove(record());
        if (!entry.backup_bytes.empty()) {
            fs::remove(backup());
            test::write_fixture_file(app(), backup().filename().string(), entry.backup_bytes);
        }
        if (entry.recorded)
            record_update();
        auto const before = test::read_whole_file(backup());

        EXPECT_FALSE(settle());
        EXPECT_EQ(tag_of(target()), "NEW");
        EXPECT_EQ(test::read_whole_file(backup()), before);
        EXPECT_FALSE(fs::exists(failed_update()));
        EXPECT_FALSE(fs::exists(record()));
        EXPECT_TRUE(m_runner.runs.empty());
        EXPECT_TRUE(m_channel.empty());
    }

    // A recorded backup replaced since by another launcher program of the
    // same name (made before the recorded one goes, so that it cannot take
    // its inode).
    SetUp();
    record_update();
    auto const other = app() / "other";
    place(other, TERVAK_FAKE_NEWER_LAUNCHER, "XYZ");
    fs::rename(other, backup());
    EXPECT_FALSE(settle());
    EXPECT_EQ(tag_of(target()), "NEW");
    EXPECT_EQ(tag_of(backup()), "XYZ");
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_TRUE(m_runner.runs.empty());
}

TEST_F(InterruptedUpdateSettlement, an_update_still_under_way_is_left_to_its_updater)
{
    record_update();
    // The updater's own start of the new launcher.
    EXPECT_FALSE(settle({ "Tervak.exe", "--post-update", "--confirmation", "m.marker" }));
    // A process that runs the data folder's updater.
    auto const updater = app() / "launcher" / "TervakUpdater.exe";
    fs::copy_file("/bin/sleep", updater);
    auto const running = test::start_program({ updater.string(), "30" }, m_root.path() / "sleep.out");
    ASSERT_TRUE(test::wait_until([&] { return platform::process_runs_program(running, updater); }));
    EXPECT_FALSE(settle());
    test::stop_program(running);

    EXPECT_EQ(tag_of(target()), "NEW");
    EXPECT_EQ(tag_of(backup()), "OLD");
    EXPECT_TRUE(fs::exists(record()));
    EXPECT_TRUE(m_runner.runs.empty());
}

} // namespace
} // namespace tervak::self_management
