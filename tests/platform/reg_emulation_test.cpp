/*
 * Runs the `reg` tool through the system's process runner and compares its exit code, standard
 * output and standard error byte for byte. What the commands wrote is then read back through
 * `current_user_registry()`, so the command line and the registry interface are held to one store.
 * Each test first sets up a temporary launcher home, and its commands build on one another: a
 * query or delete expects what earlier commands left behind.
 */
#include "platform/process.h"
#include "platform/registry.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

using namespace tervak;
using platform::RegistryData;

namespace {

constexpr char const* key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TervakLauncher";
// Output spells the root key in full, whether the query named it `HKCU` or `HKEY_CURRENT_USER`.
constexpr char const* shown_key
    = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TervakLauncher";
constexpr char const* success = "The operation completed successfully.\r\n";
// The same text answers for a missing value and a missing key.
constexpr char const* not_found
    = "ERROR: The system was unable to find the specified registry key or value.\r\n";

struct RegRun {
    int code;
    std::string output;
    std::string error;
};

// Through the system's runner, as the launcher starts the tool.
RegRun reg(std::vector<std::string> arguments, std::string program = "reg.exe")
{
    platform::ProcessSpec spec { .program = program, .arguments = std::move(arguments) };
    spec.output = platform::OutputHandling::capture;
    auto const ran = platform::system_process_runner().run(spec);
    // An ASSERT cannot stand here, since it returns without a value. The failure is recorded and
    // an empty RegRun goes back, whose code 0 must not be read as success.
    EXPECT_TRUE(ran) << ran.error();
    if (!ran)
        return {};
    // A run that ended without an exit code becomes -1, which no step expects.
    return { ran->status.code.value_or(-1), ran->standard_output, ran->standard_error };
}

} // namespace

TEST(RegEmulation, add_query_and_delete_keep_the_tools_layout_and_exit_codes)
{
    test::TemporaryLauncherHome home;
    auto& registry = platform::current_user_registry();
    struct Step {
        std::vector<std::string> arguments;
        int code;
        std::string output;
        std::string error;
    };
    std::string const display
        = std::string("\r\n") + shown_key + "\r\n    DisplayName    REG_SZ    Орвилия\r\n\r\n";
    // The rows run in order on one key. Command, option and type names are accepted in either
    // letter case, and options with `-` as well as `/`. `0x1F` is stored as 31 and shown as
    // `0x1f`; 4294967296 is 2^32, one more than a REG_DWORD holds, and is refused.
    Step const steps[] = {
        { { "add", key, "/v", "DisplayName", "/t", "REG_SZ", "/d", "Орвилия", "/f" }, 0, success, "" },
        { { "ADD", key, "-V", "NoModify", "/T", "reg_dword", "/D", "1", "/F" }, 0, success, "" },
        { { "add", key, "/v", "Mask", "/t", "REG_DWORD", "/d", "0x1F", "/f" }, 0, success, "" },
        { { "add", key, "/ve", "/d", "C:\\Games \"Tervak\"", "/f" }, 0, success, "" },
        { { "query", key, "/v", "displayname" }, 0, display, "" },
        { { "query",
              "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TervakLauncher",
              "/v", "Mask" },
            0, std::string("\r\n") + shown_key + "\r\n    Mask    REG_DWORD    0x1f\r\n\r\n", "" },
        { { "query", key, "/v", "Absent" }, 1, "", not_found },
        { { "query", "HKCU\\Software\\Absent" }, 1, "", not_found },
        // Without /f an existing value would need a "Yes" that no one can give.
        { { "add", key, "/v", "DisplayName", "/d", "Other" }, 1,
            "Value DisplayName exists, overwrite(Yes/No)? \r\n", "ERROR: The operation was cancelled.\r\n" },
        { { "delete", key, "/v", "NoModify", "/f" }, 0, success, "" },
        { { "delete", key, "/v", "NoModify", "/f" }, 1, "", not_found },
        { { "add", key, "/v", "X", "/t", "REG_BINARY", "/d", "00", "/f" }, 1, "",
            "ERROR: Invalid syntax.\r\nType \"REG ADD /?\" for usage.\r\n" },
        { { "add", key, "/v", "X", "/t", "REG_DWORD", "/d", "4294967296", "/f" }, 1, "",
            "ERROR: Invalid syntax.\r\nType \"REG ADD /?\" for usage.\r\n" },
        { { "add", "HKLM\\Software\\X", "/v", "X", "/d", "x", "/f" }, 1, "",
            "ERROR: Invalid key name.\r\nType \"REG ADD /?\" for usage.\r\n" },
        { { "copy", key }, 1, "",
            "ERROR: Invalid argument/option - 'copy'.\r\nType \"REG /?\" for usage.\r\n" },
    };
    for (auto const& step : steps) {
        auto const ran = reg(step.arguments);
        // The first and last argument tell which row failed, so no row may have an empty argument
        // list.
        EXPECT_EQ(ran.code, step.code) << step.arguments[0] << " " << step.arguments.back();
        EXPECT_EQ(ran.output, step.output) << step.arguments[0] << " " << step.arguments.back();
        EXPECT_EQ(ran.error, step.error) << step.arguments[0] << " " << step.arguments.back();
    }
    // Dropping five characters removes `HKCU\`: the registry interface takes paths below the root.
    auto const stored = registry.read_key(std::string(key).substr(5));
    ASSERT_TRUE(stored && *stored);
    // Values come back in the order they were first written. NoModify was deleted, and the refused
    // writes to DisplayName and X left no trace.
    EXPECT_EQ((*stored)->values,
        (std::vector<platform::RegistryValue> { { "DisplayName", std::string("Орвилия") },
            { "Mask", std::uint32_t { 31 } }, { "", std::string("C:\\Games \"Tervak\"") } }));

    // A whole key goes with its subkeys; the tool answers to "REG" too.
    ASSERT_EQ(reg({ "add", std::string(key) + "\\Sub", "/v", "Y", "/d", "y", "/f" }).code, 0);
    EXPECT_EQ(reg({ "delete", key, "/f" }, "REG").code, 0);
    // An empty optional inside a successful result means the key is absent, not that reading
    // failed.
    EXPECT_EQ(*registry.read_key(std::string(key).substr(5) + "\\Sub"), std::nullopt);
    EXPECT_EQ(reg({ "delete", key, "/f" }).error, not_found);
}

TEST(RegEmulation, a_key_listing_shows_values_then_subkeys)
{
    test::TemporaryLauncherHome home;
    ASSERT_EQ(reg({ "add", "HKCU\\Software\\T", "/v", "Empty", "/d", "", "/f" }).code, 0);
    ASSERT_EQ(reg({ "add", "HKCU\\Software\\T\\Sub", "/f" }).code, 0);
    // Empty text still gets the four blanks after its type, then the line ends. A subkey appears
    // by its full path only.
    EXPECT_EQ(reg({ "query", "HKCU\\Software\\T" }).output,
        "\r\nHKEY_CURRENT_USER\\Software\\T\r\n    Empty    REG_SZ    "
        "\r\n\r\nHKEY_CURRENT_USER\\Software\\T\\Sub\r\n");
    // Only run() answers for the tool: nothing of that name is ever looked up and started.
    EXPECT_FALSE(platform::system_process_runner().start(platform::ProcessSpec { .program = "reg.exe" }));
}
