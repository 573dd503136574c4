#include "account/oauth_server.h"

#include "core/launcher_config.h"
#include "core/persisted_state_store.h"
#include "core/text_trim.h"

namespace tervak::account {

namespace {

constexpr std::string_view stage_server_url = TERVAK_OAUTH_STAGE_URL;
constexpr std::string_view stage_4_server_url = TERVAK_OAUTH_STAGE_4_URL;
constexpr std::string_view prod_server_url = TERVAK_OAUTH_PROD_URL;

constexpr bool is_builtin_server_url(std::string_view url)
{
    constexpr std::string_view scheme = "https://";
    return url.starts_with(scheme) && url.size() > scheme.size() + oauth_server_path.size()
        && url.ends_with(oauth_server_path);
}

// A wrong entry is a fault of the build, so the build is where it stops.
static_assert(is_builtin_server_url(stage_server_url) && is_builtin_server_url(stage_4_server_url)
        && is_builtin_server_url(prod_server_url),
    "OAuth environment URL must include the Yandex OAuth path");
static_assert(stage_server_url != stage_4_server_url && stage_server_url != prod_server_url
        && stage_4_server_url != prod_server_url,
    "each OAuth environment needs a server of its own");

constexpr std::string_view invalid_server_text
    = "Invalid Yandex OAuth server URL: expected /tervak/oauth/yandex suffix";

} // namespace

std::string_view builtin_oauth_server_url(core::OAuthEnvironment environment)
{
    switch (environment) {
    case core::OAuthEnvironment::Stage:
        return stage_server_url;
    case core::OAuthEnvironment::Stage4:
        return stage_4_server_url;
    case core::OAuthEnvironment::Prod:
        break;
    }
    return prod_server_url;
}

std::optional<std::string> oauth_server_base_url()
{
    if (auto const state = core::load_persisted_state(); state && state->debqa_enabled())
        return std::string(builtin_oauth_server_url(state->oauth_environment));
    auto const config = core::load_launcher_config();
    if (!config || !config->yandex_oauth)
        return std::nullopt;
    return config->yandex_oauth->server_url;
}

Result<std::string> oauth_endpoint_url(std::optional<std::string_view> base, std::string_view endpoint)
{
    auto chosen = base ? core::trim_whitespace(*base) : std::string_view {};
    if (chosen.empty())
        chosen = prod_server_url;
    while (chosen.ends_with('/'))
        chosen.remove_suffix(1);
    if (!chosen.ends_with(oauth_server_path))
        return failure(std::string(invalid_server_text));
    std::string address(chosen);
    address += '/';
    address += endpoint;
    return address;
}

std::string oauth_backend_url(core::OAuthEnvironment environment)
{
    auto const url = builtin_oauth_server_url(environment);
    return std::string(url.substr(0, url.size() - oauth_server_path.size()));
}

} // namespace tervak::account
