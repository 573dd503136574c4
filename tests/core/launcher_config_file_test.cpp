#include "core/launcher_config.h"
#include "core/manifest_address.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

using tervak::core::builtin_release_manifest_url;
using tervak::core::game_manifest_url;
using tervak::core::load_launcher_config;

namespace {

class LauncherConfigFile : public testing::Test {
protected:
    void write_config(std::string const& text) const
    {
        tervak::test::write_fixture_file(home.data_dir(), "launcher-config.json", text);
    }

    tervak::test::TemporaryLauncherHome home;
};

TEST_F(LauncherConfigFile, absent_gives_none_and_the_builtin_address)
{
    EXPECT_FALSE(load_launcher_config());
    EXPECT_EQ(game_manifest_url(), builtin_release_manifest_url());
}

TEST_F(LauncherConfigFile, is_read_anew_at_every_use_and_its_address_used_as_stored)
{
    write_config("{}");
    ASSERT_TRUE(load_launcher_config());
    EXPECT_EQ(game_manifest_url(), builtin_release_manifest_url());
    write_config(R"({"manifestUrl":"https://file.example/m.json ","yandexOAuth":{"serverUrl":"https://o"}})");
    auto const config = load_launcher_config();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->yandex_oauth->server_url, "https://o");
    EXPECT_EQ(game_manifest_url(), "https://file.example/m.json ");
}

TEST_F(LauncherConfigFile, that_is_invalid_counts_as_absent)
{
    for (auto const* text : { "\xEF\xBB\xBF{\"manifestUrl\":\"https://file.example/m.json\"}",
             "{\"manifestUrl\":\"https://file.example/\xff\"}",
             "{\"manifestUrl\":\"a\",\"manifestUrl\":\"b\"}",
             "{\"manifestUrl\":\"https://file.example/m.json\"" }) {
        write_config(text);
        EXPECT_FALSE(load_launcher_config()) << text;
        EXPECT_EQ(game_manifest_url(), builtin_release_manifest_url()) << text;
    }
}

TEST_F(LauncherConfigFile, gives_way_to_a_non_blank_environment_variable)
{
    write_config(R"({"manifestUrl":"https://file.example/m.json"})");
    home.environment().set("TERVAK_MANIFEST_URL", " \t ");
    EXPECT_EQ(game_manifest_url(), "https://file.example/m.json");
    home.environment().set("TERVAK_MANIFEST_URL", "https://env.example/m.json ");
    EXPECT_EQ(game_manifest_url(), "https://env.example/m.json ");
}

TEST_F(LauncherConfigFile, is_none_when_the_executable_folder_is_unknown)
{
    write_config(R"({"manifestUrl":"https://file.example/m.json"})");
    tervak::test::FixedExecutableLocator const failing(
        tervak::Result<std::filesystem::path>(tervak::failure("No such file or directory (os error 2)")));
    tervak::test::ScopedExecutableLocator const scoped(failing);
    EXPECT_FALSE(load_launcher_config());
    EXPECT_EQ(game_manifest_url(), builtin_release_manifest_url());
}

} // namespace
