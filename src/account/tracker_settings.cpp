/*
 * Joins the build's base address and application id into the URL that events are posted to, and
 * pairs it with the authorization value.
 */
#include "account/tracker_settings.h"

#include "core/text_trim.h"

namespace tervak::account {

namespace {

constexpr std::string_view built_in_base_url = TERVAK_TRACKER_BASE_URL;

// The events carry the authorization value, so the service is reached over
// HTTPS only.
static_assert(built_in_base_url.empty() || built_in_base_url.starts_with("https://"),
    "the analytics service must be an https address");

} // namespace

std::string tracker_endpoint_url(std::string_view base, std::string_view app_id)
{
    if (core::is_blank(base) || core::is_blank(app_id))
        return {};
    // The path starts with its own slash, so base "host//" and id "7" give
    // "host/v1/customEvent/?idApp=7".
    while (base.ends_with('/'))
        base.remove_suffix(1);
    std::string address(base);
    address += tracker_event_path;
    address += "?idApp=";
    address += app_id;
    return address;
}

TrackerSettings built_in_tracker_settings()
{
    // The time-out and client options keep their defaults from TrackerSettings.
    return {
        .endpoint = tracker_endpoint_url(built_in_base_url, TERVAK_TRACKER_APP_ID),
        .authorization = built_in_tracker_authorization(),
    };
}

} // namespace tervak::account
