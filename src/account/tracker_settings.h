#pragma once

#include "account/tracker_authorization.h"
#include "net/http_client.h"

#include <chrono>
#include <string>
#include <string_view>

namespace tervak::account {

// The path of the service's custom events below its base address.
inline constexpr std::string_view tracker_event_path = "/v1/customEvent/";

// Where and how the server-to-server events are posted.
struct TrackerSettings {
    // The whole address (base, path and `idApp`); empty when the build names
    // no service.
    std::string endpoint {};
    TrackerAuthorization authorization {};
    // The whole request of one post.
    std::chrono::milliseconds timeout { std::chrono::seconds(10) };
    net::HttpClientOptions client {};
};

// The base address, the path and "?idApp=" with the application id; empty
// when the base or the id is blank. A base ending in "/" loses that slash.
std::string tracker_endpoint_url(std::string_view base, std::string_view app_id);

// The service of this build: its endpoint and authorization value, the
// ten-second time-out and the system's certificate authorities.
TrackerSettings built_in_tracker_settings();

} // namespace tervak::account
