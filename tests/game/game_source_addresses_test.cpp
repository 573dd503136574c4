/*
 * Checks which address the launcher uses for the manifest, and which addresses it derives from
 * that one for the documents beside it. A game source with its optional custom text gives a
 * manifest address or an error; a built-in manifest address in turn gives a sibling document, and
 * a custom one gives none. The version-order address builds on this, trying four places in a fixed
 * order.
 */
#include "game/game_source_addresses.h"

#include "core/manifest_address.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace tervak::game;
using tervak::core::LauncherConfig;
using tervak::core::PersistedState;

namespace {

// The network's base address is a build setting; the tests take it as built.
std::string const base = std::string(tervak::core::cdn_base_url());

// Stores custom exactly as given, so trimming, normalising and refusing are all left to the
// function under test.
PersistedState state_with(GameSource source, std::optional<std::string> custom = std::nullopt)
{
    PersistedState state;
    state.debqa = true;
    state.game_source = source;
    state.custom_manifest_url = std::move(custom);
    return state;
}

TEST(ManifestUrlForSource, gives_the_builtin_folders_and_checks_a_custom_address)
{
    EXPECT_EQ(
        manifest_url_for_source(state_with(GameSource::Release)), base + "/tervak/release/manifest.json");
    EXPECT_EQ(manifest_url_for_source(state_with(GameSource::Test1)), base + "/tervak/test1/manifest.json");
    EXPECT_EQ(manifest_url_for_source(state_with(GameSource::Test4)), base + "/tervak/test4/manifest.json");
    // Outer blanks are trimmed, the host is lowered and port 443 is dropped as the default of
    // https, so equal addresses end up spelled alike.
    EXPECT_EQ(
        manifest_url_for_source(state_with(GameSource::Custom, "  https://CDN.Example.org:443/m.json ")),
        "https://cdn.example.org/m.json");
    EXPECT_EQ(
        manifest_url_for_source(state_with(GameSource::Custom)).error(), "Не задан custom URL manifest");
    EXPECT_EQ(manifest_url_for_source(state_with(GameSource::Custom, "http://x/m.json")).error(),
        "Custom manifest должен быть HTTPS URL без учётных данных");
    EXPECT_EQ(manifest_url_for_source(state_with(GameSource::Local)).error(),
        "Локальный источник не использует manifest");
}

// The page's game-source dialog shows each channel's manifest address on its
// own `cdnHost`; those must be the addresses the launcher fetches.
TEST(ManifestUrlForSource, names_the_host_that_the_pages_source_dialog_shows)
{
    std::ifstream settings_file(TERVAK_PAGE_SETTINGS_FILE);
    ASSERT_TRUE(settings_file) << TERVAK_PAGE_SETTINGS_FILE;
    auto const cdn_host = nlohmann::json::parse(settings_file).at("cdnHost").get<std::string>();
    std::pair<GameSource, char const*> const channels[] = { { GameSource::Release, "release" },
        { GameSource::Test1, "test1" }, { GameSource::Test4, "test4" } };
    // The expected address is put together from the page's host alone, so the built base address
    // must be https plus that host exactly, with nothing added.
    for (auto const& [source, folder] : channels)
        EXPECT_EQ(manifest_url_for_source(state_with(source)),
            "https://" + cdn_host + "/tervak/" + folder + "/manifest.json");
}

struct SiblingCase {
    char const* name;
    std::string manifest_url;
    std::optional<std::string> expected;
};

void PrintTo(SiblingCase const& c, std::ostream* out) { *out << c.name; }

class SiblingDocumentUrls : public testing::TestWithParam<SiblingCase> { };

TEST_P(SiblingDocumentUrls, lie_only_beside_a_builtin_manifest)
{
    auto const& c = GetParam();
    EXPECT_EQ(sibling_document_url(c.manifest_url, "game-version-order.json"), c.expected);
}

// The file name is swapped only when host, folder and name all match a built-in manifest. A query
// or fragment is dropped, while port 8443 is carried over. Only the host is lowered: the path
// keeps its case, so Release is not release. The folder test5 is no channel, and one folder more
// or a .bak ending is enough to give none.
INSTANTIATE_TEST_SUITE_P(Table, SiblingDocumentUrls,
    testing::Values(SiblingCase { "release", base + "/tervak/release/manifest.json",
                        base + "/tervak/release/game-version-order.json" },
        SiblingCase { "query_and_fragment_dropped", base + "/tervak/test2/manifest.json?x=1#top",
            base + "/tervak/test2/game-version-order.json" },
        SiblingCase { "port_kept", "https://CDN.TERVAK.RU:8443/tervak/test3/manifest.json",
            "https://cdn.tervak.ru:8443/tervak/test3/game-version-order.json" },
        SiblingCase { "folder_in_other_case", base + "/tervak/Release/manifest.json", std::nullopt },
        SiblingCase { "unknown_folder", base + "/tervak/test5/manifest.json", std::nullopt },
        SiblingCase { "other_file", base + "/tervak/release/manifest.json.bak", std::nullopt },
        SiblingCase { "deeper_path", base + "/tervak/release/x/manifest.json", std::nullopt },
        SiblingCase { "other_host", "https://cdn.example.org/tervak/release/manifest.json", std::nullopt },
        SiblingCase { "not_a_url", "tervak/release/manifest.json", std::nullopt }));

TEST(SiblingDocumentUrl, names_the_patch_catalogue_too)
{
    EXPECT_EQ(sibling_document_url(base + "/tervak/test1/manifest.json", "patch-catalog.json"),
        base + "/tervak/test1/patch-catalog.json");
}

TEST(GameVersionOrderUrl, takes_the_first_of_four_layers_that_gives_an_address)
{
    LauncherConfig config;
    config.game_version_order_url = "https://config/order.json";
    auto const test3 = base + "/tervak/test3/manifest.json";
    auto const custom = std::string("https://example.org/m.json");

    // The environment text wins over the other layers and is returned as given, trailing space
    // included.
    EXPECT_EQ(
        choose_game_version_order_url("https://env/order.json ", test3, config), "https://env/order.json ");
    // A text of blanks counts as not set, so the second layer answers: test3 is a built-in channel
    // and has a sibling document.
    EXPECT_EQ(
        choose_game_version_order_url(" \t", test3, config), base + "/tervak/test3/game-version-order.json");
    EXPECT_EQ(choose_game_version_order_url(std::nullopt, custom, config), "https://config/order.json");
    // A blank configured address is passed over like a missing configuration, which leaves the
    // release channel's order document as the last resort.
    config.game_version_order_url = "  ";
    EXPECT_EQ(choose_game_version_order_url(std::nullopt, custom, config), builtin_game_version_order_url());
    EXPECT_EQ(choose_game_version_order_url(std::nullopt, custom, std::nullopt),
        base + "/tervak/release/game-version-order.json");
}

} // namespace
