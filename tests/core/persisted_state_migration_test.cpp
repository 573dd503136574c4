#include "state_file_fixture.h"

#include "core/manifest_address.h"
#include "core/tracker_lvid.h"

#include <functional>

using namespace state_test;
using tervak::core::builtin_release_manifest_url;
using tervak::core::PersistedState;

namespace {

std::string const lvid = "0123456789abcdef0123456789abcdef";
std::string const mirror = "https://mirror.example/tervak/manifest.json";

// A state.json with the given members and, unless they name their own, a valid
// visitor id and a protected current manifest address: a file that needs no
// migration of its own.
std::string state_file(std::string const& members)
{
    std::string text = "{" + members;
    if (members.find("\"mytrackerLvid\"") == std::string::npos)
        text += std::string(members.empty() ? "" : ",") + "\"mytrackerLvid\":\"" + lvid + "\"";
    if (members.find("anifestUrl\"") == std::string::npos)
        text += ",\"encryptedManifestUrl\":\"" + protect(mirror) + "\"";
    return text + "}";
}

std::string member(std::string const& key, std::string const& value)
{
    return "\"" + key + "\":\"" + value + "\"";
}

struct Outcome {
    PersistedState const& state;
    std::string const& file; // state.json after the load
    ClearValues const& clear; // what its protected keys hold
};

struct MigrationCase {
    char const* name = "";
    std::function<std::string()> file {};
    std::function<void(Outcome const&)> check {}; // none when the load must fail
    bool saves = false; // else the file stays byte for byte
    std::string failure {};
    std::optional<std::string> legacy_token {}; // content of "auth-token"
    std::optional<std::string> environment {}; // TERVAK_MANIFEST_URL
};

void PrintTo(MigrationCase const& c, std::ostream* out) { *out << c.name; }

class StateLoadMigration : public StateFileTest, public testing::WithParamInterface<MigrationCase> { };

TEST_P(StateLoadMigration, answers_and_rewrites_as_the_table_says)
{
    auto const& c = GetParam();
    if (c.environment)
        home.environment().set("TERVAK_MANIFEST_URL", *c.environment);
    if (c.legacy_token)
        write_text(token_path(), *c.legacy_token);
    auto const before = c.file();
    write_state(before);

    auto const state = store.load();
    if (!c.check) {
        ASSERT_FALSE(state.has_value());
        EXPECT_EQ(state.error(), c.failure);
        EXPECT_EQ(read_state(), before);
        return;
    }
    ASSERT_TRUE(state.has_value()) << state.error();
    auto const after = read_state();
    if (!c.saves) {
        EXPECT_EQ(after, before);
        c.check({ *state, after, ClearValues {} });
        return;
    }
    EXPECT_NE(after, before);
    for (auto const* plaintext_key :
        { "\"yandexId\"", "\"authToken\"", "\"customManifestUrl\"", "\"manifestUrl\"" })
        EXPECT_EQ(after.find(plaintext_key), std::string::npos) << plaintext_key;
    ClearValues clear;
    auto const masked = masked_state(&clear);
    EXPECT_NE(masked.find("\"encryptedManifestUrl\": \"<protected>\""), std::string::npos) << masked;
    EXPECT_EQ(clear.manifest_url, state->manifest_url);
    c.check({ *state, after, clear });
    EXPECT_EQ(read_state(), after) << "a second load finds nothing more to migrate";
    ASSERT_TRUE(store.load().has_value());
    EXPECT_EQ(read_state(), after);
}

void keeps_mirror(Outcome const& o) { EXPECT_EQ(o.state.manifest_url, mirror); }
void takes_builtin_address(Outcome const& o)
{
    EXPECT_EQ(o.state.manifest_url, builtin_release_manifest_url());
}
void renews_visitor_id(Outcome const& o)
{
    EXPECT_TRUE(tervak::core::is_valid_tracker_lvid(o.state.mytracker_lvid));
    EXPECT_EQ(o.state.mytracker_lvid.size(), 32u);
    EXPECT_NE(o.file.find("\"mytrackerLvid\": \"" + o.state.mytracker_lvid + "\""), std::string::npos);
}

std::string legacy(std::size_t index) { return tervak::core::legacy_default_manifest_urls().at(index); }

INSTANTIATE_TEST_SUITE_P(Table, StateLoadMigration,
    testing::Values(MigrationCase { .name = "up_to_date_file_is_left_alone",
                        .file = [] { return state_file(""); },
                        .check = keeps_mirror },
        MigrationCase { .name = "blank_plain_address_without_protected_one",
            .file = [] { return state_file(member("manifestUrl", " ")); },
            .check = takes_builtin_address,
            .saves = true },
        MigrationCase { .name = "legacy_default_1",
            .file = [] { return state_file(member("encryptedManifestUrl", protect(legacy(0)))); },
            .check = takes_builtin_address,
            .saves = true },
        MigrationCase { .name = "legacy_default_2",
            .file = [] { return state_file(member("encryptedManifestUrl", protect(legacy(1)))); },
            .check = takes_builtin_address,
            .saves = true },
        MigrationCase { .name = "legacy_default_4_on_the_old_storage_host",
            .file = [] { return state_file(member("encryptedManifestUrl", protect(legacy(3)))); },
            .check = takes_builtin_address,
            .saves = true },
        MigrationCase { .name = "builtin_address_that_stays_the_answer_is_not_rewritten",
            .file = [] { return state_file(member("encryptedManifestUrl", protect(legacy(2)))); },
            .check = takes_builtin_address },
        MigrationCase { .name = "builtin_address_follows_the_environment",
            .file = [] { return state_file(member("encryptedManifestUrl", protect(legacy(2)))); },
            .check = [](Outcome const& o) { EXPECT_EQ(o.state.manifest_url, "https://env.example/m.json "); },
            .saves = true,
            .environment = "https://env.example/m.json " },
        MigrationCase { .name = "legacy_default_with_a_trailing_space_stays",
            .file = [] { return state_file(member("encryptedManifestUrl", protect(legacy(0) + " "))); },
            .check = [](Outcome const& o) { EXPECT_EQ(o.state.manifest_url, legacy(0) + " "); } },
        MigrationCase { .name = "other_address_ignores_the_environment",
            .file = [] { return state_file(""); },
            .check = keeps_mirror,
            .environment = "https://env.example/m.json" },
        MigrationCase { .name = "plain_address_gets_protected",
            .file = [] { return state_file(member("manifestUrl", mirror)); },
            .check = keeps_mirror,
            .saves = true },
        MigrationCase { .name = "uppercase_visitor_id_stays",
            .file = [] { return state_file(member("mytrackerLvid", "0123456789ABCDEF0123456789ABCDEF")); },
            .check =
                [](Outcome const& o) {
                    EXPECT_EQ(o.state.mytracker_lvid, "0123456789ABCDEF0123456789ABCDEF");
                } },
        MigrationCase { .name = "visitor_id_of_31_digits",
            .file = [] { return state_file(member("mytrackerLvid", lvid.substr(1))); },
            .check = renews_visitor_id,
            .saves = true },
        MigrationCase { .name = "visitor_id_of_33_digits",
            .file = [] { return state_file(member("mytrackerLvid", lvid + "0")); },
            .check = renews_visitor_id,
            .saves = true },
        MigrationCase { .name = "visitor_id_with_a_letter_beyond_f",
            .file = [] { return state_file(member("mytrackerLvid", "g" + lvid.substr(1))); },
            .check = renews_visitor_id,
            .saves = true },
        MigrationCase { .name = "plaintext_credentials_get_protected",
            .file =
                [] {
                    return state_file(member("yandexId", "77") + "," + member("authToken", "plain-token-1"));
                },
            .check =
                [](Outcome const& o) {
                    EXPECT_EQ(o.state.auth_token, "plain-token-1");
                    EXPECT_EQ(o.state.yandex_id, "77");
                    ASSERT_TRUE(o.clear.credentials);
                    EXPECT_EQ(o.clear.credentials->auth_token, "plain-token-1");
                    EXPECT_EQ(o.clear.credentials->yandex_id, "77");
                    EXPECT_EQ(o.file.find("plain-token-1"), std::string::npos);
                },
            .saves = true },
        MigrationCase { .name = "plaintext_custom_address_gets_protected_in_debqa_mode",
            .file =
                [] {
                    return state_file("\"debqa\":true,\"gameSource\":\"custom\","
                        + member("customManifestUrl", "https://custom.example/m.json") + ","
                        + member("manifestUrl", mirror));
                },
            .check =
                [](Outcome const& o) {
                    EXPECT_EQ(o.state.custom_manifest_url, "https://custom.example/m.json");
                    EXPECT_EQ(o.clear.custom_manifest_url, "https://custom.example/m.json");
                    EXPECT_EQ(o.file.find("custom.example"), std::string::npos);
                },
            .saves = true },
        MigrationCase { .name = "protected_credentials_win_over_plaintext_ones",
            .file =
                [] {
                    return state_file(member("encryptedAuth", protect_credentials("5", "protected-token"))
                        + "," + member("authToken", "stale-token"));
                },
            .check =
                [](Outcome const& o) {
                    EXPECT_EQ(o.state.auth_token, "protected-token");
                    EXPECT_EQ(o.state.yandex_id, "5");
                } },
        MigrationCase { .name = "protected_credentials_without_an_id_clear_a_plaintext_one",
            .file =
                [] {
                    return state_file(member("encryptedAuth", protect_credentials(std::nullopt, "t")) + ","
                        + member("yandexId", "stale-id"));
                },
            .check = [](Outcome const& o) { EXPECT_FALSE(o.state.yandex_id); } },
        MigrationCase { .name = "odd_number_of_digits",
            .file = [] { return state_file(member("encryptedAuth", "dpapi-v1:abc")); },
            .failure = "Некорректные зашифрованные данные авторизации" },
        MigrationCase { .name = "credentials_without_prefix",
            .file = [] { return state_file(member("encryptedAuth", "00ff")); },
            .failure = "Неподдерживаемый формат зашифрованных данных авторизации" },
        MigrationCase { .name = "credentials_that_are_not_a_record",
            .file = [] { return state_file(member("encryptedAuth", protect("\"x\""))); },
            .failure
            = "Не удалось прочитать зашифрованные данные авторизации: invalid type: string \"x\", expected "
              "struct EncryptedAuthData at line 1 column 3" },
        MigrationCase { .name = "credentials_of_another_user",
            .file = [] { return state_file(member("encryptedAuth", "dpapi-v1:" + std::string(64, 'a'))); },
            .failure = "Не удалось расшифровать данные авторизации: Bad message (os error 74)" },
        MigrationCase { .name = "manifest_address_without_prefix",
            .file = [] { return state_file(member("encryptedManifestUrl", mirror)); },
            .failure = "Неподдерживаемый формат зашифрованного URL manifest" },
        MigrationCase { .name = "manifest_address_that_is_not_utf8",
            .file = [] { return state_file(member("encryptedManifestUrl", protect("https://\xff"))); },
            .failure = "Не удалось прочитать зашифрованный URL manifest: invalid utf-8 sequence of 1 bytes "
                       "from index 8" },
        MigrationCase { .name = "broken_json",
            .file = [] { return std::string("{\"installDir\":"); },
            .failure = "Некорректный state.json: EOF while parsing a value at line 1 column 14" },
        MigrationCase { .name = "legacy_token_file_is_imported_trimmed",
            .file = [] { return state_file(""); },
            .check =
                [](Outcome const& o) {
                    EXPECT_EQ(o.state.auth_token, "legacy-token");
                    ASSERT_TRUE(o.clear.credentials);
                    EXPECT_EQ(o.clear.credentials->auth_token, "legacy-token");
                    EXPECT_FALSE(o.clear.credentials->yandex_id);
                },
            .saves = true,
            .legacy_token = "\n legacy-token\r\n" },
        MigrationCase { .name = "blank_legacy_token_file_is_ignored",
            .file = [] { return state_file(""); },
            .check = [](Outcome const& o) { EXPECT_FALSE(o.state.auth_token); },
            .legacy_token = " \n\t" },
        MigrationCase { .name = "legacy_token_file_is_ignored_beside_a_stored_token",
            .file = [] { return state_file(member("encryptedAuth", protect_credentials("5", "stored"))); },
            .check = [](Outcome const& o) { EXPECT_EQ(o.state.auth_token, "stored"); },
            .legacy_token = "legacy-token" },
        MigrationCase { .name = "an_empty_stored_token_counts_as_present",
            .file = [] { return state_file(member("encryptedAuth", protect_credentials(std::nullopt, ""))); },
            .check = [](Outcome const& o) { EXPECT_EQ(o.state.auth_token, ""); },
            .legacy_token = "legacy-token" }));

class LegacyTokenFile : public StateFileTest { };

TEST_F(LegacyTokenFile, is_deleted_once_imported)
{
    write_state(state_file(""));
    write_text(token_path(), "legacy-token\n");
    ASSERT_TRUE(store.load().has_value());
    EXPECT_FALSE(std::filesystem::exists(token_path()));
}

TEST_F(LegacyTokenFile, holding_only_white_space_stays_until_the_next_save)
{
    write_state(state_file(""));
    write_text(token_path(), "  \n");
    auto const state = store.load();
    ASSERT_TRUE(state.has_value()) << state.error();
    EXPECT_TRUE(std::filesystem::exists(token_path()));
    ASSERT_TRUE(store.save(*state).has_value());
    EXPECT_FALSE(std::filesystem::exists(token_path()));
}

} // namespace
