/*
 * Works out which address the release game manifest is fetched from, and recognizes addresses once
 * stored as defaults. The choice itself depends only on its arguments and the build's base
 * address; game_manifest_url supplies the environment value and the configuration.
 */
#include "core/manifest_address.h"

#include "platform/environment.h"

namespace tervak::core {

std::string_view cdn_base_url() { return TERVAK_CDN_BASE_URL; }

std::string builtin_release_manifest_url()
{
    return std::string(cdn_base_url()) + "/tervak/release/manifest.json";
}

std::array<std::string, 4> legacy_default_manifest_urls()
{
    auto const base = std::string(cdn_base_url());
    // The list includes the current built-in address, so a match does not mean that the address is
    // outdated.
    return {
        base + "/tervak/manifest.json",
        base + "/launcher/mainfest.json",
        builtin_release_manifest_url(),
        std::string(TERVAK_LEGACY_STORAGE_BASE_URL) + "/tervak/manifest.json",
    };
}

bool is_legacy_default_manifest_url(std::string_view address)
{
    for (auto const& legacy : legacy_default_manifest_urls())
        if (address == legacy)
            return true;
    return false;
}

std::string choose_game_manifest_url(
    std::optional<std::string> const& environment_value, std::optional<LauncherConfig> const& config)
{
    // With an environment value of "  " and a manifestUrl of "x", the first counts as not given
    // and the result is "x".
    if (auto const from_environment = given_value(environment_value))
        return *from_environment;
    if (config) {
        if (auto const from_file = given_value(config->manifest_url))
            return *from_file;
    }
    return builtin_release_manifest_url();
}

std::string game_manifest_url()
{
    auto const from_environment = platform::environment_variable("TERVAK_MANIFEST_URL");
    return choose_game_manifest_url(from_environment, load_launcher_config());
}

} // namespace tervak::core
