#pragma once

#include "net/http_client_state.h"

#include <expected>

namespace tervak::net {

// Runs one request on the session's handles, which the caller holds alone for
// the duration.
std::expected<HttpResponseHead, HttpError> run_transfer(HttpClientOptions const& options, CURLSH* share,
    CurlSession& session, HttpRequest const& request, ResponseHandler const& handler, StopCheck const& stop);

} // namespace tervak::net
