#pragma once

#include "base/result.h"
#include "json/record.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace tervak::core {

struct YandexOAuthConfig {
    // The OAuth server base; handed on as stored, its user checks and trims it.
    std::optional<std::string> server_url;

    bool operator==(YandexOAuthConfig const&) const = default;
};

// launcher-config.json: the optional file of the data folder that points the
// launcher at other servers. The launcher only ever reads it; whoever deploys
// or tests the launcher places it.
struct LauncherConfig {
    std::optional<std::string> manifest_url;
    std::optional<std::string> launcher_update_manifest_url;
    std::optional<std::string> game_version_order_url;
    std::optional<YandexOAuthConfig> yandex_oauth;

    bool operator==(LauncherConfig const&) const = default;
};

constexpr auto json_record(std::type_identity<YandexOAuthConfig>)
{
    using namespace tervak::json;
    return describe_record<YandexOAuthConfig>(
        "YandexOAuthConfig", field("serverUrl", &YandexOAuthConfig::server_url, Presence::Defaulted));
}

constexpr auto json_record(std::type_identity<LauncherConfig>)
{
    using namespace tervak::json;
    using C = LauncherConfig;
    return describe_record<C>("LauncherConfig", field("manifestUrl", &C::manifest_url),
        field("launcherUpdateManifestUrl", &C::launcher_update_manifest_url),
        field("gameVersionOrderUrl", &C::game_version_order_url), field("yandexOAuth", &C::yandex_oauth));
}

// The name of the file in the data folder.
inline constexpr std::string_view launcher_config_file_name = "launcher-config.json";

// Reads the file's text. Fails with the JSON reader's text; one bad key spoils
// the whole file.
Result<LauncherConfig> parse_launcher_config_text(std::string_view text);

// The configuration of the data folder beside the running executable, read
// anew at every call. None for every failure (no executable folder, no file,
// not UTF-8, not a valid LauncherConfig): a broken file counts as no file, and
// nothing is reported.
std::optional<LauncherConfig> load_launcher_config();

// A configured text counts only when it holds something other than white
// space; it is then used exactly as stored, untrimmed.
std::optional<std::string> given_value(std::optional<std::string> const& value);

} // namespace tervak::core
