#include "core/launcher_config.h"
#include "core/manifest_address.h"

#include <gtest/gtest.h>

using tervak::core::builtin_release_manifest_url;
using tervak::core::choose_game_manifest_url;
using tervak::core::LauncherConfig;
using tervak::core::parse_launcher_config_text;
using tervak::core::YandexOAuthConfig;

namespace {

TEST(LauncherConfigReading, reads_every_key_and_ignores_unknown_and_capitalised_ones)
{
    auto const config = parse_launcher_config_text(R"({
  "manifestUrl": "https://a/manifest.json ",
  "launcherUpdateManifestUrl": "https://b/launcher.json",
  "gameVersionOrderUrl": null,
  "ManifestUrl": "https://ignored",
  "yandexOAuth": {"serverUrl": "https://oauth/tervak/oauth/yandex", "other": 1}
}
)");
    ASSERT_TRUE(config.has_value()) << config.error();
    EXPECT_EQ(config->manifest_url, "https://a/manifest.json ");
    EXPECT_EQ(config->launcher_update_manifest_url, "https://b/launcher.json");
    EXPECT_FALSE(config->game_version_order_url);
    ASSERT_TRUE(config->yandex_oauth);
    EXPECT_EQ(config->yandex_oauth->server_url, "https://oauth/tervak/oauth/yandex");
}

TEST(LauncherConfigReading, null_and_empty_oauth_objects_give_no_server)
{
    for (auto const* text : { R"({"yandexOAuth":null})", R"({"yandexOAuth":{}})", R"({"yandexOAuth":[]})" }) {
        auto const config = parse_launcher_config_text(text);
        ASSERT_TRUE(config.has_value()) << text << ": " << config.error();
        EXPECT_FALSE(config->yandex_oauth && config->yandex_oauth->server_url) << text;
    }
}

struct RefusedConfig {
    char const* name;
    std::string text;
    std::string failure;
};

void PrintTo(RefusedConfig const& c, std::ostream* out) { *out << c.name; }

class LauncherConfigRefused : public testing::TestWithParam<RefusedConfig> { };

TEST_P(LauncherConfigRefused, spoils_the_whole_file)
{
    auto const config = parse_launcher_config_text(GetParam().text);
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error(), GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(Table, LauncherConfigRefused,
    testing::Values(
        RefusedConfig { "byte_order_mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1" },
        RefusedConfig { "duplicate_key_beside_a_valid_oauth",
            R"({"yandexOAuth":{"serverUrl":"https://o"},"manifestUrl":"a","manifestUrl":"b"})",
            "duplicate field `manifestUrl` at line 1 column 72" },
        RefusedConfig { "number_for_an_address", R"({"manifestUrl":5})",
            "invalid type: integer `5`, expected a string at line 1 column 16" },
        RefusedConfig { "oauth_of_the_wrong_kind", R"({"yandexOAuth":"x"})",
            "invalid type: string \"x\", expected struct YandexOAuthConfig at line 1 column 18" },
        RefusedConfig { "not_an_object", "true",
            "invalid type: boolean `true`, expected struct LauncherConfig at line 1 column 4" },
        RefusedConfig { "array_form_needs_all_four", R"(["a","b","c"])",
            "invalid length 3, expected struct LauncherConfig with 4 elements at line 1 column 13" },
        RefusedConfig { "text_after_the_object", "{} x", "trailing characters at line 1 column 4" }));

LauncherConfig config_with_manifest(std::optional<std::string> manifest)
{
    LauncherConfig config;
    config.manifest_url = std::move(manifest);
    return config;
}

struct PrecedenceCase {
    char const* name;
    std::optional<std::string> environment;
    std::optional<LauncherConfig> config;
    std::string expected; // empty: the built-in address
};

void PrintTo(PrecedenceCase const& c, std::ostream* out) { *out << c.name; }

class GameManifestUrlLayers : public testing::TestWithParam<PrecedenceCase> { };

TEST_P(GameManifestUrlLayers, take_the_first_given_value)
{
    auto const& c = GetParam();
    auto const expected = c.expected.empty() ? builtin_release_manifest_url() : c.expected;
    EXPECT_EQ(choose_game_manifest_url(c.environment, c.config), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, GameManifestUrlLayers,
    testing::Values(PrecedenceCase { "nothing_configured", std::nullopt, std::nullopt, "" },
        PrecedenceCase { "empty_file", std::nullopt, LauncherConfig {}, "" },
        PrecedenceCase { "environment_over_file", "https://env/m.json",
            config_with_manifest("https://file/m.json"), "https://env/m.json" },
        PrecedenceCase {
            "environment_used_untrimmed", " https://env/m.json ", std::nullopt, " https://env/m.json " },
        PrecedenceCase { "blank_environment_falls_through", " \t\u3000",
            config_with_manifest("https://file/m.json"), "https://file/m.json" },
        PrecedenceCase { "empty_environment_falls_through", "", std::nullopt, "" },
        PrecedenceCase { "file_value_used_with_its_space", std::nullopt,
            config_with_manifest("https://file/m.json "), "https://file/m.json " },
        PrecedenceCase { "blank_file_value_falls_through", std::nullopt, config_with_manifest("   "), "" },
        PrecedenceCase {
            "no_break_spaces_are_blank", std::nullopt, config_with_manifest("\u00a0\u2003"), "" }));

TEST(ManifestAddresses, the_release_address_lies_in_the_release_folder_of_the_network)
{
    auto const address = builtin_release_manifest_url();
    EXPECT_EQ(address, std::string(tervak::core::cdn_base_url()) + "/tervak/release/manifest.json");
    EXPECT_TRUE(address.starts_with("https://"));
}

TEST(ManifestAddresses, legacy_defaults_match_only_as_whole_texts)
{
    auto const base = std::string(tervak::core::cdn_base_url());
    for (auto const& legacy : tervak::core::legacy_default_manifest_urls())
        EXPECT_TRUE(tervak::core::is_legacy_default_manifest_url(legacy)) << legacy;
    EXPECT_TRUE(tervak::core::is_legacy_default_manifest_url(base + "/launcher/mainfest.json"));
    EXPECT_TRUE(tervak::core::is_legacy_default_manifest_url(builtin_release_manifest_url()));
    EXPECT_FALSE(tervak::core::is_legacy_default_manifest_url(base + "/tervak/manifest.json "));
    EXPECT_FALSE(tervak::core::is_legacy_default_manifest_url(base + "/tervak/test1/manifest.json"));
}

} // namespace
