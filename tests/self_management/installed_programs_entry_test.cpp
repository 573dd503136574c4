/*
 * Checks how the launcher's uninstall entry is written to and read from the current user's
 * registry through the command-line tool. Some tests hand the code a recording runner, which keeps
 * each command line and can supply an answer by run number. Others let the commands really run and
 * then look at what was stored, either straight through the registry interface or through the
 * query functions. The later tests go from raw values up to the question whether another installed
 * launcher exists, which also depends on the files on disk and on where the running launcher lies.
 */
#include "platform/registry.h"
#include "self_management/installed_programs_entry.h"
#include "support/desktop_tools.h"
#include "support/fixture_files.h"
#include "support/recording_runner.h"
#include "support/temporary_launcher_home.h"
#include "json/write.h"

#include <gtest/gtest.h>

using namespace tervak;
using platform::RegistryValue;
using self_management::SystemLauncherInstallation;
using test::exited_with;
namespace fs = std::filesystem;

namespace {

// The tool wants the hive in the path, while the registry interface is already rooted at the
// current user's hive. Direct reads and deletes therefore drop the first five characters, "HKCU\",
// with substr(5).
constexpr char const* key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TervakLauncher";

std::vector<std::string> add(std::string name, std::string type, std::string data)
{
    // With /f the tool overwrites an existing value without asking; a second registration would
    // otherwise stop at a prompt.
    return { "add", key, "/v", std::move(name), "/t", std::move(type), "/d", std::move(data), "/f" };
}

class InstalledProgramsEntryTest : public ::testing::Test {
protected:
    std::vector<RegistryValue> stored_values()
    {
        auto const read = platform::current_user_registry().read_key(std::string(key).substr(5));
        // A failed read and an absent key both come back as an empty list, so a test that expects
        // values fails on its comparison and not on a dereference.
        return read && *read ? (*read)->values : std::vector<RegistryValue> {};
    }
    // The space in "My Games" is deliberate: the uninstall command must put the launcher path in
    // quotes before --uninstall, while InstallLocation and DisplayIcon hold the bare path.
    fs::path install_folder() const { return home.root() / "My Games" / "Tervak"; }
    fs::path installed_launcher() const { return install_folder() / "Tervak.exe"; }

    test::TemporaryLauncherHome home;
};

} // namespace

TEST_F(InstalledProgramsEntryTest, the_eight_values_go_to_the_registry_tool_in_order)
{
    test::RecordingRunner runner;
    ASSERT_TRUE(self_management::register_uninstall_entry(install_folder(), installed_launcher(), runner));
    std::vector<std::vector<std::string>> const expected {
        add("DisplayName", "REG_SZ", "Орвилия"),
        add("DisplayVersion", "REG_SZ", "2.8.59"),
        add("Publisher", "REG_SZ", TERVAK_PUBLISHER_NAME),
        add("InstallLocation", "REG_SZ", install_folder().string()),
        add("DisplayIcon", "REG_SZ", installed_launcher().string()),
        add("UninstallString", "REG_SZ", "\"" + installed_launcher().string() + "\" --uninstall"),
        add("NoModify", "REG_DWORD", "1"),
        add("NoRepair", "REG_DWORD", "1"),
    };
    // An assertion that ends the test, because the loop below indexes the recorded runs by the
    // expected count.
    ASSERT_EQ(runner.runs.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(runner.runs[index].program, "reg.exe");
        EXPECT_EQ(runner.runs[index].arguments, expected[index]);
        // Writing needs only the exit code, so the tool's output is passed through; the query test
        // expects capture, since there the text is the result.
        EXPECT_EQ(runner.runs[index].output, platform::OutputHandling::inherit);
    }
    EXPECT_EQ(std::string_view(key).size(), 71u);
}

TEST_F(InstalledProgramsEntryTest, the_first_failing_command_ends_it_and_what_was_written_stays)
{
    // The real tool behind the recorder: the second command fails.
    test::RecordingRunner runner(&platform::system_process_runner());
    // Answers are keyed by run number from 0, so 1 is the DisplayVersion command. Run 0 has no
    // answer and reaches the real tool, which is why DisplayName alone is stored.
    runner.answers.emplace(1, exited_with(1));
    auto const refused
        = self_management::register_uninstall_entry(install_folder(), installed_launcher(), runner);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Windows installation registration exited with code 1");
    // Two runs out of eight: nothing is tried after the failure, and no further command is issued
    // to undo the first value.
    EXPECT_EQ(runner.runs.size(), 2u);
    EXPECT_EQ(stored_values(), (std::vector<RegistryValue> { { "DisplayName", std::string("Орвилия") } }));

    // A tool that cannot be started is reported with the system's reason, unlike one that ran and
    // returned a nonzero code.
    test::RecordingRunner unstartable;
    unstartable.answers.emplace(0, failure("No such file or directory (os error 2)"));
    EXPECT_EQ(self_management::register_uninstall_entry(install_folder(), installed_launcher(), unstartable)
                  .error(),
        "Unable to run Windows installation registration: No such file or directory (os error 2)");
}

// The parser goes by the type and not by the value's name: asked for InstallLocation, it still
// accepts a line named B or DisplayName. Of "A REG_DWORD", "B REG_SZ second" and "C REG_SZ third"
// it returns "second".
TEST(QueryUninstallValue, reads_the_text_of_the_first_string_line)
{
    struct Case {
        Result<platform::ProcessOutput> answer;
        std::optional<std::string> expected;
    };
    std::string const head
        = "\r\nHKEY_CURRENT_"
          "USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TervakLauncher\r\n";
    // Text after the first REG_SZ is kept whole, even when it contains REG_SZ again, and loses its
    // trailing blanks and line ending. Empty text counts as no value, an invalid UTF-8 byte
    // becomes the three-byte replacement character, and a nonzero exit code discards otherwise
    // readable output.
    Case const cases[] = {
        { exited_with(0, head + "    InstallLocation    REG_SZ    C:\\Games\\Tervak\r\n\r\n"),
            "C:\\Games\\Tervak" },
        { exited_with(0, head + "    InstallLocation    REG_SZ    /home/p/My Games/Tervak  \n"),
            "/home/p/My Games/Tervak" },
        { exited_with(0,
              head
                  + "    A    REG_DWORD    0x1\r\n    B    REG_SZ    second\r\n    C    REG_SZ    third\r\n"),
            "second" },
        { exited_with(0, head + "    DisplayName    REG_SZ    a REG_SZ b\r\n"), "a REG_SZ b" },
        { exited_with(0, head + "    DisplayName    REG_SZ    \r\n"), std::nullopt },
        { exited_with(0, head + "    NoModify    REG_DWORD    0x1\r\n"), std::nullopt },
        { exited_with(0, head + "    X    REG_SZ    bad\xff byte\r\n"), "bad\xEF\xBF\xBD byte" },
        { exited_with(1, head + "    X    REG_SZ    ignored\r\n"), std::nullopt },
        { failure("No such file or directory (os error 2)"), std::nullopt },
    };
    for (auto const& [answer, expected] : cases) {
        test::RecordingRunner runner;
        runner.answers.emplace(0, answer);
        EXPECT_EQ(self_management::query_uninstall_value("InstallLocation", runner), expected)
            << (answer ? answer->standard_output : answer.error());
        ASSERT_EQ(runner.runs.size(), 1u);
        EXPECT_EQ(
            runner.runs[0].arguments, (std::vector<std::string> { "query", key, "/v", "InstallLocation" }));
        EXPECT_EQ(runner.runs[0].output, platform::OutputHandling::capture);
    }
}

TEST_F(InstalledProgramsEntryTest, the_registered_installation_is_read_back_through_the_tool)
{
    auto const other = home.root() / "Other" / "Tervak";
    ASSERT_TRUE(self_management::register_uninstall_entry(other, other / "Tervak.exe"));
    // Registering again replaces the first folder's values under the same names, so eight remain
    // and not sixteen.
    ASSERT_TRUE(self_management::register_uninstall_entry(install_folder(), installed_launcher()));
    EXPECT_EQ(stored_values().size(), 8u);
    EXPECT_EQ(self_management::query_uninstall_value("InstallLocation"), install_folder().string());

    // No launcher file there: no installation.
    EXPECT_EQ(self_management::get_system_launcher_installation(), std::nullopt);
    // The registry entry is unchanged between the two lookups; the file's presence alone turns the
    // answer from none into an installation.
    test::write_fixture_file(install_folder(), "Tervak.exe", "launcher");
    SystemLauncherInstallation const expected { install_folder().string(), installed_launcher().string(),
        "2.8.59" };
    EXPECT_EQ(self_management::get_system_launcher_installation(), expected);
    EXPECT_EQ(json::to_compact(*json::write_value(expected)),
        "{\"installDir\":\"" + install_folder().string() + "\",\"launcherPath\":\""
            + installed_launcher().string() + "\",\"version\":\"2.8.59\"}");

    auto& registry = platform::current_user_registry();
    ASSERT_TRUE(registry.delete_value(std::string(key).substr(5), "DisplayVersion"));
    // A missing version leaves the installation readable, with an empty version string.
    EXPECT_EQ(self_management::read_registered_installation()->version, "");

    // The entry is also the desktop's application entry for the launcher.
    auto const entry = home.data_home() / "applications" / "tervak-installed-TervakLauncher.desktop";
    EXPECT_EQ(test::desktop_file_complaints(home, entry), "");
}

TEST_F(InstalledProgramsEntryTest, the_running_launcher_is_no_other_installation)
{
    // The launcher file is created so that its absence cannot be what makes the last check return
    // nothing.
    fs::create_directories(home.exe_dir());
    test::write_fixture_file(home.exe_dir(), "Tervak.exe", "launcher");
    // The registered folder is written differently from the running path.
    ASSERT_TRUE(self_management::register_uninstall_entry(home.exe_dir().string() + "//", home.executable()));
    // Shows that the entry itself is readable, so the empty result below comes from recognising
    // the running launcher despite the trailing "//" in the registered folder.
    ASSERT_TRUE(self_management::read_registered_installation());
    EXPECT_EQ(self_management::get_system_launcher_installation(), std::nullopt);
}
