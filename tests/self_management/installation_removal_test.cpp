/*
 * Checks the removal of the launcher's install folder and of its uninstall entry in the registry.
 * The removal waits for the launcher to end, tries to remove the folder with pauses between
 * attempts, and deletes the entry once the folder is gone. The fixture passes in services that
 * record the wait and the pauses and can make attempts fail. A separate table test covers how the
 * request is read from three environment variables.
 */
#include "platform/os_error.h"
#include "platform/registry.h"
#include "self_management/uninstaller/installation_removal.h"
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
    // The members below are initialised before this body runs, so the folder path and the registry
    // are ready for use here.
    InstallationRemoval()
    {
        test::write_fixture_file(install_dir, "Tervak.exe", "launcher");
        test::write_fixture_file(install_dir, "tervak/game.pak", "game");
        EXPECT_TRUE(registry.write_value(uninstall_registry_key, "DisplayName", std::string("Орвилия")));
    }

    // value() throws if the registry cannot be read, so a failed read is not mistaken for a
    // missing entry.
    bool entry_exists() { return registry.read_key(uninstall_registry_key).value().has_value(); }

    // Takes the identity of the folder as it is on disk now, so it has to be called while the
    // folder still exists.
    RemovalRequest request(int launcher_id) const
    {
        return { .launcher_id = launcher_id,
            .install_dir = install_dir,
            .install_dir_identity = platform::file_identity(install_dir).value() };
    }

    test::TemporaryLauncherHome home;
    fs::path const install_dir = home.root() / "Games" / "Tervak";
    platform::Registry& registry = platform::current_user_registry();
    int waited_for = 0;
    int sleeps = 0;
    // How many attempts in a row something keeps the folder.
    int busy_attempts = 0;
    // The functions capture this and look at the counters when called, so a test may set
    // busy_attempts after the fixture is built. The sleep returns at once, which lets a test go
    // through 119 pauses without waiting.
    RemovalServices const services {
        .wait_for_launcher = [this](int id) -> Result<void> {
            waited_for = id;
            return {};
        },
        .sleep = [this](std::chrono::milliseconds) { ++sleeps; },
        .remove_folder = [this](platform::HeldFolder& folder) -> Result<platform::FolderRemoval> {
            // With no busy attempts left the real removal runs, so the files do go from the disk.
            if (busy_attempts == 0)
                return folder.remove(std::string(installed_launcher_name));
            --busy_attempts;
            return failure(platform::os_error_text(EBUSY));
        },
    };
};

TEST_F(InstallationRemoval, the_folder_goes_after_the_launcher_has_ended_and_then_the_entry)
{
    ASSERT_TRUE(remove_launcher_installation(request(4321), services));
    EXPECT_EQ(waited_for, 4321);
    EXPECT_FALSE(fs::exists(install_dir));
    EXPECT_TRUE(fs::exists(install_dir.parent_path()));
    EXPECT_FALSE(entry_exists());
    EXPECT_EQ(sleeps, 0);
}

// The entry stays so that the user can start the removal again from it.
TEST_F(InstallationRemoval, a_folder_that_outlasts_every_attempt_keeps_the_entry)
{
    // Exactly the number of attempts: one more try would find the count at 0 and remove the
    // folder.
    busy_attempts = 120;

    auto const removed = remove_launcher_installation(request(1), services);

    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(),
        "Unable to remove " + install_dir.string() + ": Device or resource busy (os error 16)");
    // Pauses lie between attempts, so 120 attempts make 119 of them and none follows the last.
    EXPECT_EQ(sleeps, 119);
    EXPECT_TRUE(fs::exists(install_dir / "Tervak.exe"));
    EXPECT_TRUE(entry_exists());
}

TEST_F(InstallationRemoval, a_folder_freed_during_the_attempts_is_removed_then)
{
    busy_attempts = 3;
    ASSERT_TRUE(remove_launcher_installation(request(1), services));
    // Three attempts fail with a pause after each, and the fourth removes the folder.
    EXPECT_EQ(sleeps, 3);
    EXPECT_FALSE(fs::exists(install_dir));
    EXPECT_FALSE(entry_exists());
}

// The values are checked as text and the folder need not exist. Its name may differ in case and
// end in a slash, but the path has to be absolute. The process id has to be a number above 0 with
// nothing behind it, and the identity two unsigned numbers with a colon between them.
TEST(RemovalRequest, only_an_absolute_folder_named_tervak_with_its_identity_is_taken_from_the_environment)
{
    struct Case {
        char const* pid;
        char const* path;
        char const* identity;
        char const* refusal; // nullptr: accepted
    };
    Case const cases[] = {
        { "77", "/home/player/Games/TERVAK", "2049:131", nullptr },
        { "77", "/home/player/Games/Tervak/", "2049:131", nullptr },
        { "77", "/home/player/Downloads", "2049:131",
            "Refusing to remove a folder that is not the launcher's install folder" },
        { "77", "Games/Tervak", "2049:131",
            "Refusing to remove a folder that is not the launcher's install folder" },
        { "77", "/", "2049:131", "Refusing to remove a folder that is not the launcher's install folder" },
        { "77x", "/home/player/Games/Tervak", "2049:131", "TERVAK_UNINSTALL_PID holds no process id" },
        { "0", "/home/player/Games/Tervak", "2049:131", "TERVAK_UNINSTALL_PID holds no process id" },
        { "77", "/home/player/Games/Tervak", "", "TERVAK_UNINSTALL_FOLDER_ID holds no folder identity" },
        { "77", "/home/player/Games/Tervak", "2049", "TERVAK_UNINSTALL_FOLDER_ID holds no folder identity" },
        { "77", "/home/player/Games/Tervak", "2049:", "TERVAK_UNINSTALL_FOLDER_ID holds no folder identity" },
        { "77", "/home/player/Games/Tervak", "2049:131x",
            "TERVAK_UNINSTALL_FOLDER_ID holds no folder identity" },
        { "77", "/home/player/Games/Tervak", "-1:131",
            "TERVAK_UNINSTALL_FOLDER_ID holds no folder identity" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.identity);
        // Made anew for each case, so that no variable carries over from the one before.
        test::ScopedEnvironment environment;
        environment.set("TERVAK_UNINSTALL_PID", c.pid);
        environment.set("TERVAK_UNINSTALL_PATH", c.path);
        environment.set("TERVAK_UNINSTALL_FOLDER_ID", c.identity);
        auto const request = removal_request_from_environment();
        if (c.refusal == nullptr) {
            ASSERT_TRUE(request) << request.error();
            EXPECT_EQ(request->launcher_id, 77);
            EXPECT_EQ(
                request->install_dir_identity, (platform::FileIdentity { .device = 2049, .inode = 131 }));
            // Writing the identity out again gives the text it was read from, device first and
            // inode second, so the two directions have to change together.
            EXPECT_EQ(folder_identity_text(request->install_dir_identity), c.identity);
        } else {
            ASSERT_FALSE(request);
            EXPECT_EQ(request.error(), c.refusal);
        }
    }
}

} // namespace
