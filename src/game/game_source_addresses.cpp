/*
 * Builds the addresses of a game source's documents by joining one network base, a folder named
 * after the source and a file name. The same folder pattern serves in both directions: it composes
 * the built-in addresses, and sibling_document_url compares a manifest's path with it to find the
 * documents beside that manifest. The choice of a version order ends in a built-in address, so it
 * has an answer even when the other layers give nothing.
 */
#include "game/game_source_addresses.h"

#include "base/ascii_case.h"
#include "core/manifest_address.h"
#include "net/url.h"
#include "net/url_checks.h"
#include "platform/environment.h"
#include "json/record.h"

#include <algorithm>
#include <array>

namespace tervak::game {

namespace {

// A built-in source has to be listed here to get an address at all, and sibling_document_url
// recognises only the folders of these sources.
constexpr std::array<GameSource, 5> builtin_sources { GameSource::Release, GameSource::Test1,
    GameSource::Test2, GameSource::Test3, GameSource::Test4 };

// The leading slash comes from here, so the base address must not end in one, or the result would
// contain "//tervak/".
std::string source_folder(GameSource source)
{
    return "/tervak/" + std::string(json::enum_name(source)) + "/";
}

std::optional<std::string> network_host()
{
    auto const base = net::parse_url(core::cdn_base_url());
    if (!base)
        return std::nullopt;
    return base->host;
}

} // namespace

std::optional<std::string> builtin_manifest_url(GameSource source)
{
    if (std::ranges::find(builtin_sources, source) == builtin_sources.end())
        return std::nullopt;
    return std::string(core::cdn_base_url()) + source_folder(source) + "manifest.json";
}

std::string builtin_game_version_order_url()
{
    return std::string(core::cdn_base_url()) + source_folder(GameSource::Release) + "game-version-order.json";
}

Result<std::string> manifest_url_for_source(core::PersistedState const& state)
{
    switch (state.game_source) {
    case GameSource::Custom:
        if (!state.custom_manifest_url)
            return failure("Не задан custom URL manifest");
        return net::validate_custom_manifest_url(*state.custom_manifest_url);
    case GameSource::Local:
        return failure("Локальный источник не использует manifest");
    default:
        // The dereference relies on builtin_sources holding every source that has no case above.
        return *builtin_manifest_url(state.game_source);
    }
}

std::optional<std::string> sibling_document_url(std::string_view manifest_url, std::string_view file_name)
{
    auto url = net::parse_url(manifest_url);
    if (!url)
        return std::nullopt;
    auto const host = network_host();
    if (!host || !base::equal_ignoring_ascii_case(url->host, *host))
        return std::nullopt;
    // For the path "/tervak/test2/manifest.json" the third round matches, and the file name
    // "game-version-order.json" turns it into "/tervak/test2/game-version-order.json".
    for (auto const source : builtin_sources) {
        auto const folder = source_folder(source);
        if (url->path != folder + "manifest.json")
            continue;
        url->path = folder + std::string(file_name);
        url->query.reset();
        url->fragment.reset();
        return url->serialize();
    }
    return std::nullopt;
}

std::string choose_game_version_order_url(std::optional<std::string> const& environment_value,
    std::string_view manifest_url, std::optional<core::LauncherConfig> const& config)
{
    if (auto const from_environment = core::given_value(environment_value))
        return *from_environment;
    if (auto const beside_manifest = sibling_document_url(manifest_url, "game-version-order.json"))
        return *beside_manifest;
    // The configured address counts only when no sibling was found, so it does not override the
    // order beside a built-in manifest.
    if (config) {
        if (auto const from_file = core::given_value(config->game_version_order_url))
            return *from_file;
    }
    return builtin_game_version_order_url();
}

std::string game_version_order_url(std::string_view manifest_url)
{
    return choose_game_version_order_url(platform::environment_variable("TERVAK_GAME_VERSION_ORDER_URL"),
        manifest_url, core::load_launcher_config());
}

} // namespace tervak::game
