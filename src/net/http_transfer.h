#pragma once

#include "net/http_client_state.h"

#include <expected>

namespace tervak::net {

// Sets the options that stay the same for every request of a client's
// session; the CA file and the strings of `options` must outlive the handle.
CURLcode configure_session(CURL* easy, CURLSH* share, HttpClientOptions const& options);

// Runs one request on the session's handles, which the caller holds alone for
// the duration.
std::expected<HttpResponseHead, HttpError> run_transfer(HttpClientOptions const& options,
    CurlSession& session, HttpRequest const& request, ResponseHandler const& handler, StopCheck const& stop);

} // namespace tervak::net
