/*
 * Checks whether the install folder recorded in the uninstall entry is accepted for removal or
 * refused with an exact message. Each case sets HOME, writes a Tervak.exe where the entry points
 * and where the running program is said to be, records the install location, and then asks about
 * that running path. The cases share one temporary home and one registry key, so each pass
 * overwrites what the one before it set.
 */
#include "platform/registry.h"
#include "self_management/uninstallation.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

using namespace tervak;
namespace fs = std::filesystem;

namespace {

constexpr char const* uninstall_key
    = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TervakLauncher";

// Only the registered installation's own folder is ever removed.
TEST(RemovableInstallFolder, is_the_registered_tervak_folder_and_never_home_a_root_or_another_folder)
{
    test::TemporaryLauncherHome home;
    struct Case {
        fs::path registered; // the install folder of the entry
        fs::path running; // the running executable
        char const* refusal; // nullptr: removed
    };
    // The name differs from "Tervak" only in letter case; accepting it shows that case does not
    // matter.
    auto const games = home.root() / "Games" / "tERVAK";
    // The name alone would pass here: the refusal comes from this folder also being HOME.
    auto const tervak_home = home.root() / "Tervak";
    Case const cases[] = {
        { games, games / "Tervak.exe", nullptr },
        { games, home.root() / "dl" / "Tervak.exe",
            "Refusing to remove a folder that is not the launcher's install folder" },
        { home.root() / "Games", home.root() / "Games" / "Tervak.exe",
            "Refusing to remove a folder that is not the launcher's install folder" },
        { tervak_home, tervak_home / "Tervak.exe",
            "Refusing to remove a folder that is not the launcher's install folder" },
        { "/", "/Tervak.exe", "Refusing to remove a root directory" },
    };
    auto& registry = platform::current_user_registry();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.running.string());
        home.environment().set("HOME", tervak_home.string());
        // The root is refused by its name alone; nothing is written there.
        if (c.registered != "/") {
            // Both calls write the same file except in the "dl" case, where two launchers exist,
            // so that refusal cannot come from a missing file.
            test::write_fixture_file(c.registered, "Tervak.exe", "launcher");
            test::write_fixture_file(c.running.parent_path(), "Tervak.exe", "launcher");
        }
        ASSERT_TRUE(registry.write_value(uninstall_key, "InstallLocation", c.registered.string()));

        auto const folder = self_management::removable_install_folder(c.running);

        if (c.refusal == nullptr) {
            ASSERT_TRUE(folder) << folder.error();
            EXPECT_EQ(*folder, c.registered);
        } else {
            ASSERT_FALSE(folder);
            EXPECT_EQ(folder.error(), c.refusal);
        }
    }
}

} // namespace
