#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Where the page's web-analytics tag comes from when the environment says so:
// the demo and the window tests point it at a local stand-in on the demo's
// content network. Without these variables the page uses the host it was
// built with (ui/page-settings.json).
//   TERVAK_ANALYTICS_HOST         the tag's host, with an optional port
//   TERVAK_ANALYTICS_CERTIFICATE  a PEM certificate the web view accepts from
//                                 that host although no authority it trusts
//                                 vouches for it (the stand-in's own)
namespace tervak::shell {

struct AnalyticsHostOverride {
    std::string host;
    // Empty when the host's certificate needs no exception.
    std::filesystem::path certificate;

    bool operator==(AnalyticsHostOverride const&) const = default;
};

// The override the environment names: none when TERVAK_ANALYTICS_HOST is
// unset or empty. A host that is not one (page_headers.h, is_tag_host) fails
// with the reason.
Result<std::optional<AnalyticsHostOverride>> analytics_host_from_environment();

// The address the window opens: the entry page, told of an overridden host.
std::string entry_page_address(std::optional<AnalyticsHostOverride> const& analytics_host);

// The host part of "host:port", which a certificate exception is made for.
std::string_view host_name_of(std::string_view host);

} // namespace tervak::shell
