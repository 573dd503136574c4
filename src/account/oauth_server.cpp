/*
 * Chooses the OAuth server and builds endpoint addresses on it. The built-in URLs are checked at
 * compile time; oauth_server_base_url picks one of them or the configured one, and
 * oauth_endpoint_url normalises and checks the base before it appends the endpoint. A configured
 * URL leaves the first function exactly as stored, so its form is judged only in the second.
 */
#include "account/oauth_server.h"

#include "base/ascii_case.h"
#include "core/launcher_config.h"
#include "core/persisted_state_store.h"
#include "core/text_trim.h"

namespace tervak::account {

namespace {

constexpr std::string_view stage_server_url = TERVAK_OAUTH_STAGE_URL;
constexpr std::string_view stage_4_server_url = TERVAK_OAUTH_STAGE_4_URL;
constexpr std::string_view prod_server_url = TERVAK_OAUTH_PROD_URL;

constexpr std::string_view https_prefix = "https://";

constexpr bool is_builtin_server_url(std::string_view url)
{
    // The strict size test demands at least one character between scheme and path, and keeps the
    // two from overlapping: they take 8 and 20 characters, so 28 is refused and 29 is the shortest
    // length accepted.
    return url.starts_with(https_prefix) && url.size() > https_prefix.size() + oauth_server_path.size()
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
constexpr std::string_view insecure_server_text = "Invalid Yandex OAuth server URL: expected https scheme";

} // namespace

std::string const& OAuthServers::of(core::OAuthEnvironment environment) const
{
    // Prod leaves the switch for the final return, which also serves a value outside the
    // enumerators.
    switch (environment) {
    case core::OAuthEnvironment::Stage:
        return stage;
    case core::OAuthEnvironment::Stage4:
        return stage_4;
    case core::OAuthEnvironment::Prod:
        break;
    }
    return prod;
}

OAuthServers const& builtin_oauth_servers()
{
    // Built once on first use and kept until the program ends, so the references and views handed
    // out by the functions below stay valid.
    static OAuthServers const servers {
        .stage = std::string(stage_server_url),
        .stage_4 = std::string(stage_4_server_url),
        .prod = std::string(prod_server_url),
    };
    return servers;
}

std::string_view builtin_oauth_server_url(core::OAuthEnvironment environment)
{
    return builtin_oauth_servers().of(environment);
}

std::optional<std::string> oauth_server_base_url(OAuthServers const& servers)
{
    // The state is loaded on each call, so a changed debug-QA setting counts from the next call
    // on. When it is on, the configuration file is not read.
    if (auto const state = core::load_persisted_state(); state && state->debqa_enabled())
        return servers.of(state->oauth_environment);
    auto const config = core::load_launcher_config();
    if (!config || !config->yandex_oauth)
        return std::nullopt;
    return config->yandex_oauth->server_url;
}

Result<std::string> oauth_endpoint_url(
    std::optional<std::string_view> base, std::string_view endpoint, OAuthServers const& servers)
{
    // A view into the base or into servers.prod; the text is copied only once both checks have
    // passed.
    auto chosen = base ? core::trim_whitespace(*base) : std::string_view {};
    if (chosen.empty())
        chosen = servers.prod;
    // Must come before the suffix test, which a base ending in "yandex//" would otherwise fail.
    // With "start" such a base ends in "yandex/start".
    while (chosen.ends_with('/'))
        chosen.remove_suffix(1);
    if (!chosen.ends_with(oauth_server_path))
        return failure(std::string(invalid_server_text));
    // The result carries the player's token: never over plain http, whatever
    // the configuration file says.
    if (!base::equal_ignoring_ascii_case(chosen.substr(0, https_prefix.size()), https_prefix))
        return failure(std::string(insecure_server_text));
    std::string address(chosen);
    address += '/';
    address += endpoint;
    return address;
}

std::string oauth_backend_url(core::OAuthEnvironment environment)
{
    auto const url = builtin_oauth_server_url(environment);
    // The subtraction cannot wrap, because the static assertion above proved each built-in URL
    // longer than the path.
    return std::string(url.substr(0, url.size() - oauth_server_path.size()));
}

} // namespace tervak::account
