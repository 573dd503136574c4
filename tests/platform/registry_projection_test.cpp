/*
 * Checks how registry writes show up on a Linux desktop. A URL protocol under `Software\Classes`
 * becomes a handler entry and a default in mimeapps.list, a Run value becomes an autostart entry,
 * and an Uninstall key becomes an application entry. Tests write through the registry and then
 * look at the files produced, in part with the desktop's own tools; deleting or replacing the
 * registry data has to take the files away again. Writes the desktop cannot take must fail and
 * leave no value behind. The last test feeds text straight to the functions that edit
 * mimeapps.list.
 */
#include "platform/deep_link_scheme.h"
#include "platform/linux/mimeapps_list.h"
#include "platform/registry.h"
#include "support/desktop_tools.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

using namespace tervak;
namespace fs = std::filesystem;

namespace {

constexpr char const* run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char const* uninstall_key
    = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TervakLauncher";

// Members are built in the order they are declared, so the temporary home is in place before the
// registry is fetched, and it is torn down after every test.
class RegistryProjectionTest : public ::testing::Test {
protected:
    fs::path applications() const { return home.data_home() / "applications"; }
    // The blank forces the Exec argument to be quoted and the `$` forces an escape, so one path
    // exercises both rules.
    fs::path launcher() const { return home.root() / "Games dir" / "Tervak $HOME" / "Tervak.exe"; }
    // The launcher's path as an Exec argument: quoted, "$" escaped and the escape's backslash doubled.
    std::string quoted_launcher() const
    {
        auto const text = launcher().string();
        // Only the first `$` is escaped, so the one in the folder name has to be the first in the
        // whole path. For example `/h/Games dir/Tervak $HOME/Tervak.exe` becomes `"/h/Games
        // dir/Tervak \\$HOME/Tervak.exe"`, with two backslashes in the file.
        auto const dollar = text.find('$');
        return "\"" + text.substr(0, dollar) + "\\\\" + text.substr(dollar) + "\"";
    }

    test::TemporaryLauncherHome home;
    platform::Registry& registry = platform::current_user_registry();
};

} // namespace

TEST_F(RegistryProjectionTest, a_url_protocol_becomes_the_default_handler_of_its_scheme)
{
    // The player's other defaults stay as they are.
    test::write_fixture_file(home.config_home(), "mimeapps.list",
        "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default "
        "Applications]\ntext/html=browser.desktop;\n");
    ASSERT_TRUE(platform::register_deep_link_scheme(registry, "tervak", launcher()));
    // This write comes after the registration, so the entry has to follow later changes to the
    // key: its Name line below must show this text.
    ASSERT_TRUE(
        registry.write_value("Software\\Classes\\tervak", "FriendlyTypeName", std::string("Орвилия")));

    auto const entry = applications() / "tervak-url-tervak.desktop";
    auto const text = test::read_whole_file(entry);
    EXPECT_NE(text.find("\nName=Орвилия\n"), std::string::npos) << text;
    // `%u` is the field code that the desktop replaces with the one link being opened.
    EXPECT_NE(text.find("\nExec=" + quoted_launcher() + " %u\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nMimeType=x-scheme-handler/tervak;\n"), std::string::npos) << text;
    EXPECT_EQ(test::desktop_file_complaints(home, entry), "");
    // Asking xdg-mime shows that a reader other than the launcher finds the new default, which a
    // look at the file alone would not.
    auto const handler
        = test::run_desktop_tool(home, "xdg-mime", { "query", "default", "x-scheme-handler/tervak" });
    EXPECT_EQ(handler.standard_output, "tervak-url-tervak.desktop\n") << handler.standard_error;

    // Removing the protocol takes the entry and our default away, nothing else.
    ASSERT_TRUE(registry.delete_key("Software\\Classes\\tervak"));
    EXPECT_FALSE(fs::exists(entry));
    // The text equals the fixture to the byte, so the line that was added goes without leaving a
    // blank line behind.
    EXPECT_EQ(test::read_whole_file(home.config_home() / "mimeapps.list"),
        "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default "
        "Applications]\ntext/html=browser.desktop;\n");
}

// Browsers hand a tervak:// link to xdg-open or to GIO. Debian 12's xdg-open
// (1.1.3, outside GNOME and KDE) splits the Exec value at blanks and starts
// its first word as it stands, so it starts a launcher at a path that needs
// no quoting; GIO starts every one.
TEST_F(RegistryProjectionTest, a_link_starts_the_registered_handler_through_xdg_open_and_gio)
{
    struct Case {
        fs::path launcher;
        bool xdg_open_starts;
    };
    // The three paths are plain ASCII, Cyrillic, and one with a blank and a `$`. Only the last
    // needs a quoted Exec value, so only there is xdg-open left out.
    std::vector<Case> const cases { { home.root() / "Games" / "Tervak" / "Tervak.exe", true },
        { home.root() / "Игры" / "Tervak" / "Tervak.exe", true }, { launcher(), false } };
    // `?`, `&` and `$HOME` all mean something to a shell. The link arrives unchanged only if no
    // step on the way expands or splits it.
    std::string const link = "tervak://oauth/yandex/complete?state=00&x=$HOME";
    // A display to name, never to use: xdg-open asks for one before it looks
    // for a scheme handler; no browser may stand in for a handler that fails.
    std::vector<std::pair<std::string, std::string>> const desktop { { "DISPLAY", ":tervak-none" },
        { "BROWSER", "/bin/false" } };
    for (auto const& [program, xdg_open_starts] : cases) {
        auto const record = program.parent_path() / "started-with";
        test::write_fixture_file(program.parent_path(), program.filename().string(),
            "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record.string() + ".tmp' && mv '" + record.string()
                + ".tmp' '" + record.string() + "'\n");
        fs::permissions(program, fs::perms::owner_all);
        // The scheme stays the same in each round, so this registration has to replace the handler
        // of the round before.
        ASSERT_TRUE(platform::register_deep_link_scheme(registry, "tervak", program));
        std::vector<std::pair<std::string, std::vector<std::string>>> openers { { "gio", { "open", link } } };
        if (xdg_open_starts)
            openers.push_back({ "xdg-open", { link } });
        for (auto const& [opener, arguments] : openers) {
            // Without this, the record left by the previous opener would satisfy the wait below
            // even if this one started nothing.
            fs::remove(record);
            auto const opened = test::run_desktop_tool(home, opener, arguments, desktop);
            EXPECT_TRUE(opened.status.success())
                << opener << " " << program << ": " << opened.standard_output << opened.standard_error;
            // An opener may return before the handler has run, so its exit status alone does not
            // prove a start.
            EXPECT_TRUE(test::wait_until([&] { return fs::exists(record); })) << opener << " " << program;
            // One link and one NUL byte mean exactly one argument; a split link or an extra
            // argument would add another NUL.
            EXPECT_EQ(test::read_whole_file(record), link + '\0') << opener << " " << program;
        }
    }
}

TEST_F(RegistryProjectionTest, run_values_become_autostart_entries_and_only_text_starts_anything)
{
    auto const entry = home.config_home() / "autostart" / "TervakLauncher.desktop";
    // In a Run value the quotes enclose the program alone. The option after them must come out as
    // a separate, unquoted argument in Exec.
    ASSERT_TRUE(
        registry.write_value(run_key, "TervakLauncher", "\"" + launcher().string() + "\" --autostart"));
    auto const text = test::read_whole_file(entry);
    EXPECT_NE(text.find("\nExec=" + quoted_launcher() + " --autostart\n"), std::string::npos) << text;
    EXPECT_EQ(test::desktop_file_complaints(home, entry), "");

    // A number is no command. Replacing the text with one must remove the entry written before, or
    // the old program would still start at login.
    ASSERT_TRUE(registry.write_value(run_key, "TervakLauncher", std::uint32_t { 1 }));
    EXPECT_FALSE(fs::exists(entry));
    // A name that is no file name starts nothing rather than a file elsewhere.
    ASSERT_TRUE(registry.write_value(run_key, "../../escape", std::string("/bin/true")));
    EXPECT_FALSE(fs::exists(home.config_home() / "escape.desktop"));
}

TEST_F(RegistryProjectionTest, an_installed_programs_entry_becomes_an_application_with_an_uninstall_action)
{
    auto const command = "\"" + launcher().string() + "\" --uninstall";
    for (auto const& [name, data] :
        std::vector<std::pair<std::string, std::string>> { { "DisplayName", "Орвилия" },
            { "DisplayVersion", "2.8.59" }, { "InstallLocation", launcher().parent_path().string() },
            { "DisplayIcon", launcher().string() }, { "UninstallString", command } })
        ASSERT_TRUE(registry.write_value(uninstall_key, name, data));
    // A REG_DWORD among the texts: it is stored, but adds no line to the entry compared below.
    ASSERT_TRUE(registry.write_value(uninstall_key, "NoModify", std::uint32_t { 1 }));

    auto const entry = applications() / "tervak-installed-TervakLauncher.desktop";
    auto const text = test::read_whole_file(entry);
    // The whole file is compared, so a stray or reordered line fails too. DisplayName becomes
    // Name, InstallLocation becomes Path, DisplayVersion goes into an `X-` key, and
    // UninstallString becomes the Exec of the uninstall action.
    EXPECT_EQ(text,
        "[Desktop Entry]\nType=Application\nVersion=1.4\nName=Орвилия\nExec=" + quoted_launcher()
            + "\nPath=" + launcher().parent_path().string()
            + "\nTerminal=false\nActions=uninstall;\nX-Tervak-DisplayVersion=2.8.59\n\n"
              "[Desktop Action uninstall]\nName=Удалить\nExec="
            + quoted_launcher() + " --uninstall\n");
    EXPECT_EQ(test::desktop_file_complaints(home, entry), "");
    ASSERT_TRUE(registry.delete_key(uninstall_key));
    EXPECT_FALSE(fs::exists(entry));
}

TEST_F(RegistryProjectionTest, a_command_with_a_line_break_is_refused_before_it_is_stored)
{
    // A desktop entry holds one key per line, so this folder name, written as it is, would add a
    // second Exec line to the entry.
    auto const path = home.root() / "a\nExec=evil" / "Tervak.exe";
    auto const refused
        = registry.write_value(run_key, "TervakLauncher", "\"" + path.string() + "\" --autostart");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "a desktop entry cannot start a command that holds a line break (0x00000057)");
    // The read itself succeeds and finds nothing: the refusal came before the value was stored.
    EXPECT_EQ(*registry.read_value(run_key, "TervakLauncher"), std::nullopt);
    // Not even the folder for autostart entries was created.
    EXPECT_FALSE(fs::exists(home.config_home() / "autostart"));
    // The same value anywhere the desktop does not start it is plain data.
    EXPECT_TRUE(registry.write_value("Software\\Tervak", "Note", "\"" + path.string() + "\""));
}

// A value the desktop could not take is not kept either: the failure leaves
// the hive as it was, so the same write, tried again once the desktop can
// take it, makes the entry.
TEST_F(RegistryProjectionTest, a_value_whose_entry_cannot_be_written_is_not_stored_and_can_be_written_again)
{
    auto const autostart = home.config_home() / "autostart";
    // A plain file where the folder belongs makes writing the entry fail for any user, root
    // included, which removing permissions would not do.
    test::write_fixture_file(home.config_home(), "autostart", "not a folder");
    std::string const command = "\"" + launcher().string() + "\" --autostart";

    ASSERT_FALSE(registry.write_value(run_key, "TervakLauncher", command));
    EXPECT_EQ(*registry.read_value(run_key, "TervakLauncher"), std::nullopt);

    fs::remove(autostart);
    // The very same command as before. Had the failed write left the value in the hive, this one
    // could pass for no change and make no entry.
    ASSERT_TRUE(registry.write_value(run_key, "TervakLauncher", command));
    EXPECT_TRUE(fs::exists(autostart / "TervakLauncher.desktop"));
}

TEST(MimeappsList, one_default_changes_and_every_other_line_stays)
{
    using platform::linux_backend::with_default_application;
    using platform::linux_backend::without_default_application;
    struct Case {
        std::string before;
        std::string after;
    };
    std::string const ours = "x-scheme-handler/tervak=tervak-url-tervak.desktop;";
    // An empty file gains the section. A file without the section gets it after a blank line, and
    // a missing final line break is added first. In an existing section the new line goes after
    // its last entry, before the blank line. A default already set is replaced with its whole
    // list, here `other.desktop;mine.desktop;`.
    Case const set_cases[] = {
        { "", "[Default Applications]\n" + ours + "\n" },
        { "[Added Associations]\na=b;",
            "[Added Associations]\na=b;\n\n[Default Applications]\n" + ours + "\n" },
        { "[Default Applications]\ntext/html=b.desktop;\n\n[Other]\nx=y\n",
            "[Default Applications]\ntext/html=b.desktop;\n" + ours + "\n\n[Other]\nx=y\n" },
        { "[Default Applications]\nx-scheme-handler/tervak=other.desktop;mine.desktop;\n",
            "[Default Applications]\n" + ours + "\n" },
    };
    for (auto const& [before, after] : set_cases)
        EXPECT_EQ(
            with_default_application(before, "x-scheme-handler/tervak", "tervak-url-tervak.desktop"), after)
            << before;

    // A line goes only if it names our entry and stands under `[Default Applications]`; the same
    // line under `[Added Associations]` stays.
    Case const remove_cases[] = {
        { "[Default Applications]\n" + ours + "\ntext/html=b.desktop;\n",
            "[Default Applications]\ntext/html=b.desktop;\n" },
        // The player chose another handler since: it stays.
        { "[Default Applications]\nx-scheme-handler/tervak=other.desktop;\n",
            "[Default Applications]\nx-scheme-handler/tervak=other.desktop;\n" },
        { "[Added Associations]\n" + ours + "\n", "[Added Associations]\n" + ours + "\n" },
    };
    for (auto const& [before, after] : remove_cases)
        EXPECT_EQ(without_default_application(before, "x-scheme-handler/tervak", "tervak-url-tervak.desktop"),
            after)
            << before;
}
