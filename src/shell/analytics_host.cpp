/*
 * Reads the analytics override from the environment and passes its host to the page through the
 * entry address. The host is checked once, on reading, and the address relies on that check when
 * it appends the host unescaped.
 */
#include "shell/analytics_host.h"

#include "platform/environment.h"
#include "shell/app_origin.h"
#include "shell/assets/asset_request.h"
#include "shell/assets/page_headers.h"

namespace tervak::shell {

Result<std::optional<AnalyticsHostOverride>> analytics_host_from_environment()
{
    auto host = platform::environment_variable("TERVAK_ANALYTICS_HOST");
    // Returns before the certificate is looked at, so a certificate variable without a host has no
    // effect.
    if (!host || host->empty())
        return std::nullopt;
    if (!is_tag_host(*host))
        return failure("TERVAK_ANALYTICS_HOST is not a host with an optional port: " + *host);
    AnalyticsHostOverride found { .host = std::move(*host), .certificate = {} };
    if (auto certificate = platform::environment_path("TERVAK_ANALYTICS_CERTIFICATE"))
        found.certificate = std::move(*certificate);
    return found;
}

std::string entry_page_address(std::optional<AnalyticsHostOverride> const& analytics_host)
{
    std::string address = std::string(app_origin) + std::string(entry_page_key);
    // A host is letters, digits, dots, hyphens and one colon: nothing to escape.
    if (analytics_host)
        address += "?analyticsHost=" + analytics_host->host;
    return address;
}

// Without a colon, find gives npos and the whole text is returned; "localhost:8443" gives
// "localhost". The result points into the argument's text.
std::string_view host_name_of(std::string_view host) { return host.substr(0, host.find(':')); }

} // namespace tervak::shell
