/*
 * Creates desktop shortcuts in a temporary home and reads them back, to check where they land, how
 * awkward paths are escaped and that a new one replaces the old.
 */
#include "self_management/desktop_shortcut.h"
#include "support/desktop_tools.h"
#include "support/file_mode.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

using namespace tervak;
namespace fs = std::filesystem;

TEST(DesktopShortcut, lands_on_the_desktop_folder_the_user_dirs_name_and_is_replaced_whole)
{
    test::TemporaryLauncherHome home;
    // No program is written at this path or at the second one: a shortcut can be made for a target
    // that does not exist.
    auto const first = home.root() / "First Games" / "Tervak" / "Tervak.exe";
    ASSERT_TRUE(self_management::create_desktop_shortcut(first));
    auto const default_shortcut = home.home() / "Desktop" / "Орвилия.desktop";
    EXPECT_EQ(test::mode_of(default_shortcut), 0755u);

    // A desktop moved elsewhere, as user-dirs.dirs records it.
    test::write_fixture_file(home.config_home(), "user-dirs.dirs",
        "# written by "
        "xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Рабочий "
        "стол\"\n");
    // Holds the characters that need escaping in a command: quote, dollar, backquote, backslash
    // and percent.
    auto const second = home.root() / "a \"$x`\\%" / "Tervak.exe";
    ASSERT_TRUE(self_management::create_desktop_shortcut(first));
    ASSERT_TRUE(self_management::create_desktop_shortcut(second));
    auto const shortcut = home.home() / "Рабочий стол" / "Орвилия.desktop";
    // Exec is escaped twice, once for its quotes and once as a string value: $ is stored as \\$
    // and one backslash as four, while % is doubled. Path gets the second step alone, so its
    // backslash becomes two and % stays single.
    EXPECT_EQ(test::read_whole_file(shortcut),
        "[Desktop Entry]\nType=Application\nVersion=1.4\nName=Орвилия\nExec=\"" + home.root().string()
            + "/a \\\\\"\\\\$x\\\\`\\\\\\\\%%/Tervak.exe\"\nPath=" + home.root().string()
            + "/a \"$x`\\\\%\nTerminal=false\n");
    EXPECT_EQ(test::mode_of(shortcut), 0755u);
    EXPECT_EQ(test::desktop_file_complaints(home, shortcut), "");
    std::vector<std::string> names;
    for (auto const& file : fs::directory_iterator(shortcut.parent_path()))
        names.push_back(file.path().filename().string());
    // A leftover temporary file would show up here as a second name.
    EXPECT_EQ(names, std::vector<std::string> { "Орвилия.desktop" });

    auto const refused = self_management::create_desktop_shortcut(home.root() / "a\nb" / "Tervak.exe");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
        "Unable to create desktop shortcut: a desktop entry cannot start a command that holds a line break");
}
