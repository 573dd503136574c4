#include "platform/registry.h"
#include "self_management/uninstaller/installation_removal.h"
#include "support/fault_injecting_file_system.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace tervak;
using namespace tervak::self_management;
namespace fs = std::filesystem;

namespace {

class InstallationRemoval : public ::testing::Test {
protected:
    InstallationRemoval()
    {
        test::write_fixture_file(install_dir, "Tervak.exe", "launcher");
        test::write_fixture_file(install_dir, "tervak/game.pak", "game");
        EXPECT_TRUE(registry.write_value(uninstall_registry_key, "DisplayName", std::string("Орвилия")));
    }

    bool entry_exists() { return registry.read_key(uninstall_registry_key).value().has_value(); }

    test::TemporaryLauncherHome home;
    fs::path const install_dir = home.root() / "Games" / "Tervak";
    platform::Registry& registry = platform::current_user_registry();
    platform::FaultInjectingFileSystem files;
    int waited_for = 0;
    int sleeps = 0;
    RemovalServices const services {
        .files = &files,
        .wait_for_launcher = [this](int id) -> Result<void> {
            waited_for = id;
            return {};
        },
        .sleep = [this](std::chrono::milliseconds) { ++sleeps; },
    };
};

TEST_F(InstallationRemoval, the_folder_goes_after_the_launcher_has_ended_and_then_the_entry)
{
    ASSERT_TRUE(remove_launcher_installation({ .launcher_id = 4321, .install_dir = install_dir }, services));
    EXPECT_EQ(waited_for, 4321);
    EXPECT_FALSE(fs::exists(install_dir));
    EXPECT_TRUE(fs::exists(install_dir.parent_path()));
    EXPECT_FALSE(entry_exists());
    EXPECT_EQ(sleeps, 0);
}

TEST_F(InstallationRemoval, a_folder_that_outlasts_every_attempt_keeps_the_entry)
{
    for (std::size_t attempt = 1; attempt <= 120; ++attempt)
        files.fail_nth(attempt, EBUSY, platform::FileOperation::remove_tree);

    auto const removed
        = remove_launcher_installation({ .launcher_id = 1, .install_dir = install_dir }, services);

    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(),
        "Unable to remove " + install_dir.string() + ": Device or resource busy (os error 16)");
    EXPECT_EQ(sleeps, 119);
    EXPECT_TRUE(fs::exists(install_dir / "Tervak.exe"));
    EXPECT_TRUE(entry_exists());
}

TEST_F(InstallationRemoval, a_folder_freed_during_the_attempts_is_removed_then)
{
    for (std::size_t attempt = 1; attempt <= 3; ++attempt)
        files.fail_nth(attempt, EBUSY, platform::FileOperation::remove_tree);
    ASSERT_TRUE(remove_launcher_installation({ .launcher_id = 1, .install_dir = install_dir }, services));
    EXPECT_EQ(sleeps, 3);
    EXPECT_FALSE(fs::exists(install_dir));
    EXPECT_FALSE(entry_exists());
}

TEST(RemovalRequest, only_an_absolute_folder_named_tervak_is_taken_from_the_environment)
{
    struct Case {
        char const* pid;
        char const* path;
        char const* refusal; // nullptr: accepted
    };
    Case const cases[] = {
        { "77", "/home/player/Games/TERVAK", nullptr },
        { "77", "/home/player/Games/Tervak/", nullptr },
        { "77", "/home/player/Downloads",
            "Refusing to remove a folder that is not the launcher's install folder" },
        { "77", "Games/Tervak", "Refusing to remove a folder that is not the launcher's install folder" },
        { "77", "/", "Refusing to remove a folder that is not the launcher's install folder" },
        { "77x", "/home/player/Games/Tervak", "TERVAK_UNINSTALL_PID holds no process id" },
        { "0", "/home/player/Games/Tervak", "TERVAK_UNINSTALL_PID holds no process id" },
    };
    for (auto const& c : cases) {
        test::ScopedEnvironment environment;
        environment.set("TERVAK_UNINSTALL_PID", c.pid);
        environment.set("TERVAK_UNINSTALL_PATH", c.path);
        auto const request = removal_request_from_environment();
        if (c.refusal == nullptr) {
            ASSERT_TRUE(request) << c.path << ": " << request.error();
            EXPECT_EQ(request->launcher_id, 77);
        } else {
            ASSERT_FALSE(request) << c.path;
            EXPECT_EQ(request.error(), c.refusal) << c.path;
        }
    }
}

} // namespace
