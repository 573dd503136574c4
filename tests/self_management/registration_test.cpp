/*
 * Checks how the launcher registers itself for the current user: as handler of its own address
 * scheme, and as a program started at login. The tests call the registering functions and read the
 * keys back through the same registry, whose store lies in a temporary home. Values left by
 * earlier runs are written first where replacing them matters, and a damaged store shows how
 * failures are reported. The last tests cover the two ends of autostart, the command line that is
 * stored and the argument that is recognised at start.
 */
#include "platform/registry.h"
#include "self_management/launch_at_startup.h"
#include "self_management/url_protocol.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

using namespace tervak;
using platform::RegistryData;
using platform::RegistryValue;
namespace fs = std::filesystem;

namespace {

constexpr char const* run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class RegistrationTest : public ::testing::Test {
protected:
    // Tells a missing key from an empty one: a failed read or an absent key fails the test, while
    // a key without values gives an empty list. The empty list returned after a failure lets the
    // caller's comparison go on without reading a value that is not there.
    std::vector<RegistryValue> values_of(std::string_view key)
    {
        auto const read = registry.read_key(key);
        EXPECT_TRUE(read && *read) << key;
        return read && *read ? (*read)->values : std::vector<RegistryValue> {};
    }
    // Replaces the whole store with text that is no JSON. It stays so for the rest of the test, so
    // this has to come after the steps that need a working registry.
    void corrupt_the_store()
    {
        test::write_fixture_file(home.config_home(), "tervak/registry/HKEY_CURRENT_USER.json", "not json");
    }

    test::TemporaryLauncherHome home;
    platform::Registry& registry = platform::current_user_registry();
};

} // namespace

TEST_F(RegistrationTest, the_protocol_gets_the_game_name_over_the_frameworks_default)
{
    // These two values play the part of an earlier registration. Registering must replace the
    // default text in its place, keep "URL Protocol" and add the friendly name after them.
    ASSERT_TRUE(registry.write_value("Software\\Classes\\tervak", "", std::string("URL:ru.tervak.launcher")));
    ASSERT_TRUE(registry.write_value("Software\\Classes\\tervak", "URL Protocol", std::string()));
    ASSERT_TRUE(self_management::register_url_protocol());
    EXPECT_EQ(values_of("Software\\Classes\\tervak"),
        (std::vector<RegistryValue> { { "", std::string("URL:Орвилия protocol") },
            { "URL Protocol", std::string() }, { "FriendlyTypeName", std::string("Орвилия") } }));
    EXPECT_EQ(values_of("Software\\Classes\\tervak\\Application"),
        (std::vector<RegistryValue> { { "ApplicationName", std::string("Орвилия") } }));

    corrupt_the_store();
    auto const refused = self_management::register_url_protocol();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
        "Unable to register Tervak protocol: The configuration registry database is corrupt. (0x000003F1)");
}

TEST_F(RegistrationTest, autostart_names_the_running_launcher_and_is_taken_away_only_as_text)
{
    ASSERT_TRUE(self_management::apply_launch_at_startup(true));
    // The quotes keep a path with blanks together as one program name.
    EXPECT_EQ(values_of(run_key),
        (std::vector<RegistryValue> {
            { "TervakLauncher", "\"" + home.executable().string() + "\" --autostart" } }));

    auto const installed = home.root() / "Games" / "Tervak" / "Tervak.exe";
    // Takes the path from the caller instead of the running program. The value name is the same,
    // so the entry is replaced and no second one appears.
    ASSERT_TRUE(self_management::add_autostart_entry(installed));
    EXPECT_EQ(values_of(run_key),
        (std::vector<RegistryValue> { { "TervakLauncher", "\"" + installed.string() + "\" --autostart" } }));

    ASSERT_TRUE(self_management::apply_launch_at_startup(false));
    // The key itself stays when its value goes, otherwise `values_of` would report it as missing.
    EXPECT_EQ(values_of(run_key), std::vector<RegistryValue> {});
    // Turning it off again, with no value left, is no failure.
    EXPECT_TRUE(self_management::apply_launch_at_startup(false));

    // A number under the name is not ours to remove.
    ASSERT_TRUE(registry.write_value(run_key, "TervakLauncher", std::uint32_t { 1 }));
    // Leaving the foreign value alone counts as success, so the value has to be read back to see
    // that it is still there.
    ASSERT_TRUE(self_management::apply_launch_at_startup(false));
    EXPECT_EQ(values_of(run_key), (std::vector<RegistryValue> { { "TervakLauncher", std::uint32_t { 1 } } }));
}

TEST_F(RegistrationTest, autostart_failures_name_their_step)
{
    test::FixedExecutableLocator const unknown(
        Result<fs::path>(failure("No such file or directory (os error 2)")));
    {
        // The block limits the failing locator to this one step. `unknown` is declared outside so
        // that it outlives the object referring to it.
        test::ScopedExecutableLocator const scoped(unknown);
        auto const refused = self_management::apply_launch_at_startup(true);
        ASSERT_FALSE(refused);
        EXPECT_EQ(
            refused.error(), "Не удалось определить путь к лаунчеру: No such file or directory (os error 2)");
    }
    // The path is given directly, so the failure comes from writing the entry and not from
    // locating the launcher. The line break sits in a folder name, where Linux allows it.
    auto const broken = self_management::add_autostart_entry(home.root() / "a\nb" / "Tervak.exe");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(),
        "Не удалось добавить лаунчер в автозапуск: a desktop entry cannot start a command that holds a line "
        "break (0x00000057)");
    corrupt_the_store();
    auto const closed = self_management::apply_launch_at_startup(false);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(),
        "Не удалось открыть настройки автозапуска Windows: The configuration registry database is corrupt. "
        "(0x000003F1)");
}

TEST(StartedByAutostart, only_the_exact_argument_counts)
{
    struct Case {
        std::vector<std::string> arguments;
        bool expected;
    };
    // The argument must match as a whole: another case, an added value or a leading blank all
    // fail. Its position does not matter, so it also counts as the first element.
    Case const cases[] = {
        { { "/opt/Tervak.exe", "--autostart" }, true },
        { { "--autostart" }, true },
        { { "/opt/Tervak.exe", "--Autostart" }, false },
        { { "/opt/Tervak.exe", "--autostart=1" }, false },
        { { "/opt/Tervak.exe", " --autostart" }, false },
        { { "/opt/Tervak.exe" }, false },
    };
    for (auto const& [arguments, expected] : cases)
        EXPECT_EQ(self_management::arguments_request_autostart(arguments), expected) << arguments.back();
}

TEST(AutostartCommand, a_path_with_blanks_or_quotes_stays_one_argument)
{
    EXPECT_EQ(self_management::autostart_command("/home/p/My Games/Tervak.exe"),
        "\"/home/p/My Games/Tervak.exe\" --autostart");
    // The quote inside the path gets a backslash. Without it the quoted part would end after "a"
    // and the rest would be split off.
    EXPECT_EQ(self_management::autostart_command("/home/p/a\"b/Tervak.exe"),
        "\"/home/p/a\\\"b/Tervak.exe\" --autostart");
}
