/*
 * Converts between JSON text and PersistedState purely in memory, with no file and no encryption
 * involved. The reading tests cover defaults, every key, unusual forms that are accepted and forms
 * that are refused with an exact message. The writing tests compare the whole output and parse it
 * again. Reader and writer are deliberately not mirror images: the reader takes clear secrets as
 * well as encrypted ones, while the writer puts out only the encrypted fields.
 */
#include "core/persisted_state.h"

#include <gtest/gtest.h>

#include <limits>

using tervak::core::CloseAction;
using tervak::core::GameSource;
using tervak::core::OAuthEnvironment;
using tervak::core::parse_persisted_state;
using tervak::core::persisted_state_file_text;
using tervak::core::PersistedState;

namespace {

// Comparing whole objects covers every field that takes part in equality, but it would still hold
// if a default changed on both sides. The checks after it pin the actual values.
TEST(PersistedStateReading, an_empty_object_reads_as_the_absent_key_defaults)
{
    auto const state = parse_persisted_state("{}");
    ASSERT_TRUE(state.has_value()) << state.error();
    EXPECT_EQ(*state, PersistedState {});
    EXPECT_FALSE(state->installed_version.has_value());
    EXPECT_FALSE(state->executable.has_value());
    EXPECT_TRUE(state->launch_at_startup);
    EXPECT_TRUE(state->reopen_after_game_exit);
    EXPECT_EQ(state->close_action, CloseAction::MinimizeToTray);
    EXPECT_EQ(state->oauth_environment, OAuthEnvironment::Stage4);
    EXPECT_EQ(state->game_source, GameSource::Release);
    EXPECT_TRUE(state->pending_analytics_goals.empty());
    EXPECT_EQ(state->mytracker_lvid, "");
    EXPECT_EQ(state->manifest_url, "");
}

// Clear and encrypted forms of a secret are read into separate fields, and nothing is decrypted.
// The debqa settings are read as well although debqa is false, so the reader does not filter them.
// The text holds all 28 keys; a new one should be added here with a value that differs from its
// default.
TEST(PersistedStateReading, every_key_reads_into_its_field)
{
    auto const state = parse_persisted_state(R"({
  "installedVersion": "1.2.3", "currentPath": "C:\\Games\\Tervak\\tervak", "executable": "Game.exe",
  "installDir": "C:\\Games\\Tervak", "yandexId": "42", "authToken": "token", "encryptedAuth": "dpapi-v1:00",
  "prerequisitesInstalledFor": "1.2.3", "setupCompleted": true, "launchAtStartup": false,
  "reopenAfterGameExit": false, "closeAction": "exit", "downloadSpeedLimitKbps": 18446744073709551615,
  "debqa": false, "debqaIgnoreManifestExecutable": true, "debqaCheckUpdates": true, "oauthEnvironment": "prod",
  "oauthEnvironmentSelected": true, "gameSource": "custom", "installedGameSource": "test4",
  "customManifestUrl": "https://x/m.json", "encryptedCustomManifestUrl": "dpapi-v1:01", "localGameDir": "D:\\G",
  "pendingAnalyticsGoals": ["A", "B"], "firstGameRunRecordedFor": "c:\\games", "mytrackerLvid": "ab",
  "manifestUrl": "https://m", "encryptedManifestUrl": "dpapi-v1:02"
})");
    ASSERT_TRUE(state.has_value()) << state.error();
    EXPECT_EQ(state->installed_version, "1.2.3");
    EXPECT_EQ(state->current_path, "C:\\Games\\Tervak\\tervak");
    EXPECT_EQ(state->executable, "Game.exe");
    EXPECT_EQ(state->install_dir, "C:\\Games\\Tervak");
    EXPECT_EQ(state->yandex_id, "42");
    EXPECT_EQ(state->auth_token, "token");
    EXPECT_EQ(state->encrypted_auth, "dpapi-v1:00");
    EXPECT_EQ(state->prerequisites_installed_for, "1.2.3");
    EXPECT_TRUE(state->setup_completed);
    EXPECT_FALSE(state->launch_at_startup);
    EXPECT_FALSE(state->reopen_after_game_exit);
    EXPECT_EQ(state->close_action, CloseAction::Exit);
    // The text holds 18446744073709551615, which is 2^64 - 1. A double cannot hold that number
    // exactly, so this also shows that the value is read as an integer.
    EXPECT_EQ(state->download_speed_limit_kbps, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(state->debqa, false);
    EXPECT_TRUE(state->debqa_ignore_manifest_executable);
    EXPECT_TRUE(state->debqa_check_updates);
    EXPECT_EQ(state->oauth_environment, OAuthEnvironment::Prod);
    EXPECT_TRUE(state->oauth_environment_selected);
    EXPECT_EQ(state->game_source, GameSource::Custom);
    EXPECT_EQ(state->installed_game_source, GameSource::Test4);
    EXPECT_EQ(state->custom_manifest_url, "https://x/m.json");
    EXPECT_EQ(state->encrypted_custom_manifest_url, "dpapi-v1:01");
    EXPECT_EQ(state->local_game_dir, "D:\\G");
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(state->pending_analytics_goals, (std::vector<std::string> { "A", "B" }));
    EXPECT_EQ(state->first_game_run_recorded_for, "c:\\games");
    EXPECT_EQ(state->mytracker_lvid, "ab");
    EXPECT_EQ(state->manifest_url, "https://m");
    EXPECT_EQ(state->encrypted_manifest_url, "dpapi-v1:02");
}

// Pairs a text with the checks for its result. The check is a plain function pointer, so a lambda
// in the table must not capture anything.
struct AcceptedCase {
    char const* name;
    char const* text;
    void (*check)(PersistedState const&);
};

// Lets GoogleTest print the name of the row instead of the struct's bytes, pointers included.
void PrintTo(AcceptedCase const& c, std::ostream* out) { *out << c.name; }

class PersistedStateAccepted : public testing::TestWithParam<AcceptedCase> { };

// The check receives a plain reference, so the test has to stop here when parsing failed.
TEST_P(PersistedStateAccepted, reads)
{
    auto const state = parse_persisted_state(GetParam().text);
    ASSERT_TRUE(state.has_value()) << state.error();
    GetParam().check(*state);
}

// Lists the forms that a stricter reader might turn down. A new row needs only a text and the
// fields that matter for it.
INSTANTIATE_TEST_SUITE_P(Table, PersistedStateAccepted,
    testing::Values(AcceptedCase { "null_optionals_are_none",
                        R"({"installDir":null,"debqa":null,"installedGameSource":null})",
                        [](PersistedState const& s) {
                            // For an optional field null means the same as leaving the key out,
                            // whether it holds a text, a flag or an enumeration. Fields that are
                            // not optional refuse null, as the next table shows.
                            EXPECT_FALSE(s.install_dir);
                            EXPECT_FALSE(s.debqa);
                            EXPECT_FALSE(s.installed_game_source);
                        } },
        AcceptedCase { "zero_speed_limit_is_read", R"({"downloadSpeedLimitKbps":0})",
            [](PersistedState const& s) { EXPECT_EQ(s.download_speed_limit_kbps, 0u); } },
        AcceptedCase { "enumeration_object_form",
            R"({"closeAction":{"exit":null},"gameSource":{"test2":null}})",
            [](PersistedState const& s) {
                // An enumeration may also come as an object whose single key is the variant and
                // whose value is null, so {"exit":null} equals "exit".
                EXPECT_EQ(s.close_action, CloseAction::Exit);
                EXPECT_EQ(s.game_source, GameSource::Test2);
            } },
        AcceptedCase { "unknown_key_with_nested_value_is_skipped",
            R"({"future":{"a":[1,{"b":null}]},"setupCompleted":true,"InstallDir":"x"})",
            [](PersistedState const& s) {
                // A whole nested value has to be skipped for the key after it to be read. Keys are
                // case-sensitive: InstallDir is just another unknown key, so the install folder
                // stays without a value.
                EXPECT_TRUE(s.setup_completed);
                EXPECT_FALSE(s.install_dir);
            } },
        AcceptedCase { "array_form_with_the_four_required_values", R"(["1.0",null,"G.exe",null])",
            [](PersistedState const& s) {
                // In the array form the position decides the field: version, current path,
                // executable and install folder. Whatever follows may be missing and takes its
                // default, so launching at startup is still true.
                EXPECT_EQ(s.installed_version, "1.0");
                EXPECT_EQ(s.executable, "G.exe");
                EXPECT_TRUE(s.launch_at_startup);
            } },
        AcceptedCase { "trailing_white_space", "{}\n \t\r\n", [](PersistedState const&) {} }));

// The whole message is compared, with its position, so a change of wording or of the moment when
// an error is noticed breaks the row.
struct RefusedCase {
    char const* name;
    std::string text;
    std::string failure;
};

void PrintTo(RefusedCase const& c, std::ostream* out) { *out << c.name; }

class PersistedStateRefused : public testing::TestWithParam<RefusedCase> { };

// Only the error is looked at, since a refused text yields no partly filled state.
TEST_P(PersistedStateRefused, fails_with_the_reader_text)
{
    auto const state = parse_persisted_state(GetParam().text);
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error(), GetParam().failure);
}

// Lines and columns count from one, and the column is where the reader stood when it gave up. In
// the first row the key ends at column 14 and "Exit" fills 16 to 21, so the bad variant is
// reported at its closing quote. The repeated key is reported at column 30, the end of the second
// key, before its value is read, so equal values do not help. In the last row column 4 is the
// brace that opens the second document.
INSTANTIATE_TEST_SUITE_P(Table, PersistedStateRefused,
    testing::Values(RefusedCase { "capitalised_close_action", R"({"closeAction":"Exit"})",
                        "unknown variant `Exit`, expected `minimize-to-tray` or `exit` at line 1 column 21" },
        RefusedCase { "oauth_environment_without_hyphen", R"({"oauthEnvironment":"stage4"})",
            "unknown variant `stage4`, expected one of `stage`, `stage-4`, `prod` at line 1 column 28" },
        RefusedCase { "unknown_game_source", R"({"gameSource":"test5"})",
            "unknown variant `test5`, expected one of `release`, `test1`, `test2`, `test3`, `test4`, "
            "`custom`, "
            "`local` at line 1 column 21" },
        RefusedCase { "null_boolean", R"({"setupCompleted":null})",
            "invalid type: null, expected a boolean at line 1 column 22" },
        RefusedCase { "null_goal_list", R"({"pendingAnalyticsGoals":null})",
            "invalid type: null, expected a sequence at line 1 column 29" },
        RefusedCase { "null_visitor_id", R"({"mytrackerLvid":null})",
            "invalid type: null, expected a string at line 1 column 21" },
        RefusedCase { "negative_speed_limit", R"({"downloadSpeedLimitKbps":-1})",
            "invalid value: integer `-1`, expected u64 at line 1 column 28" },
        RefusedCase { "fractional_speed_limit", R"({"downloadSpeedLimitKbps":1.5})",
            "invalid type: floating point `1.5`, expected u64 at line 1 column 29" },
        RefusedCase { "key_given_twice_with_equal_values", R"({"installDir":"a","installDir":"a"})",
            "duplicate field `installDir` at line 1 column 30" },
        RefusedCase { "byte_order_mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1" },
        RefusedCase { "neither_object_nor_array", R"("state")",
            "invalid type: string \"state\", expected struct PersistedState at line 1 column 7" },
        RefusedCase { "short_array_form", R"(["1.0",null,null])",
            "invalid length 3, expected struct PersistedState with 28 elements at line 1 column 17" },
        RefusedCase { "second_document", "{} {}", "trailing characters at line 1 column 4" }));

// Sets clear and encrypted forms side by side to show which reach the file. The id, the token and
// both clear addresses leave no trace, and encryptedAuth stays null because the writer does not
// encrypt: that field has to be filled before the call.
TEST(PersistedStateWriting, conditional_keys_appear_when_their_condition_holds_and_plaintext_never)
{
    PersistedState state;
    state.installed_version = "2.0";
    state.yandex_id = "42";
    state.auth_token = "secret-token";
    state.custom_manifest_url = "https://custom/manifest.json";
    state.manifest_url = "https://plain/manifest.json";
    state.close_action = CloseAction::Exit;
    state.download_speed_limit_kbps = 512;
    state.debqa = true;
    state.debqa_ignore_manifest_executable = true;
    state.debqa_check_updates = true;
    state.oauth_environment = OAuthEnvironment::Stage;
    state.oauth_environment_selected = true;
    state.game_source = GameSource::Test1;
    // Release is written for the installed source, since having a value is what counts for this
    // optional field.
    state.installed_game_source = GameSource::Release;
    state.encrypted_custom_manifest_url = "dpapi-v1:aa";
    // Mixes Cyrillic letters, quotes, a backslash and a line break. The letters go out as plain
    // UTF-8, and the other characters are escaped.
    state.local_game_dir = "D:\\Игра \"x\"\n";
    state.pending_analytics_goals = { "LauncherInstallerOpened", "LauncherInstallFinished" };
    state.mytracker_lvid = "0123456789abcdef0123456789abcdef";
    state.encrypted_manifest_url = "dpapi-v1:bb";

    auto const text = persisted_state_file_text(state);
    ASSERT_TRUE(text.has_value()) << text.error();
    // The expected text is a raw literal, so \n in localGameDir is a backslash and a letter, as in
    // the file, and not a real line break.
    EXPECT_EQ(*text, R"({
  "installedVersion": "2.0",
  "currentPath": null,
  "executable": null,
  "installDir": null,
  "encryptedAuth": null,
  "prerequisitesInstalledFor": null,
  "setupCompleted": false,
  "launchAtStartup": true,
  "reopenAfterGameExit": true,
  "closeAction": "exit",
  "downloadSpeedLimitKbps": 512,
  "debqa": true,
  "debqaIgnoreManifestExecutable": true,
  "debqaCheckUpdates": true,
  "oauthEnvironment": "stage",
  "oauthEnvironmentSelected": true,
  "gameSource": "test1",
  "installedGameSource": "release",
  "encryptedCustomManifestUrl": "dpapi-v1:aa",
  "localGameDir": "D:\\Игра \"x\"\n",
  "pendingAnalyticsGoals": [
    "LauncherInstallerOpened",
    "LauncherInstallFinished"
  ],
  "firstGameRunRecordedFor": null,
  "mytrackerLvid": "0123456789abcdef0123456789abcdef",
  "encryptedManifestUrl": "dpapi-v1:bb"
})");
    // Only the folder is compared, because it is the field whose escapes must be undone. The state
    // as a whole would differ, as the clear secrets were not written.
    auto const reread = parse_persisted_state(*text);
    ASSERT_TRUE(reread.has_value()) << reread.error();
    EXPECT_EQ(reread->local_game_dir, state.local_game_dir);
}

// The writer returns an error instead of putting a replacement character in, since a silently
// changed path would point to another folder.
TEST(PersistedStateWriting, a_text_that_is_not_utf8_is_refused_rather_than_changed)
{
    PersistedState state;
    // The literal is a drive letter, a colon, one backslash and the single byte 0xFF, which is not
    // valid UTF-8 anywhere.
    state.install_dir = std::string("C:\\\xff");
    auto const text = persisted_state_file_text(state);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), "text contains invalid UTF-8 characters");
}

} // namespace
