#pragma once

#include "game/download_environment.h"
#include "net/http_client.h"

namespace tervak::game {

// What a parallel check takes from around it beyond its arguments: the
// environment of its downloads and the settings of the one HTTP client it
// makes (the client's defaults, no overall time-out; the system's
// certificate store unless a test trusts its own CA).
struct ManifestCheckEnvironment {
    DownloadEnvironment download {};
    net::HttpClientOptions client {};
};

} // namespace tervak::game
