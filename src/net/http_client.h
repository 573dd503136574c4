#pragma once

#include "base/result.h"
#include "net/http_request.h"
#include "net/http_response.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tervak::net {

struct HttpClientOptions {
    // The only certificate authorities trusted, in place of the system store.
    // Left empty, the bundle that CURL_CA_BUNDLE or else SSL_CERT_FILE names,
    // else the system store.
    std::optional<std::filesystem::path> ca_file {};
    // Defaults for every request; a request's own time-outs replace them.
    HttpTimeouts timeouts {};
    // Redirects are followed up to this many times.
    long max_redirects = 10;
    // The size of libcurl's receive buffer, and so the largest block handed over.
    std::size_t receive_buffer_size = 128 * 1024;
    // Sent as User-Agent when not empty.
    std::string user_agent {};
};

struct HttpClientState;

// The certificate bundle that CURL_CA_BUNDLE, or else SSL_CERT_FILE, names;
// none when neither is set to a path.
std::optional<std::filesystem::path> ca_bundle_from_environment();

// The one HTTP/1.1 client of the launcher, over libcurl: TLS 1.2 or newer with
// peer and host verification always on, proxies from the environment, only
// http and https (also for redirects), redirects followed. Copies share the
// same state; one client may run requests on several threads at once, and
// connections are kept for reuse by later requests.
class HttpClient {
public:
    // Fails with the reason when libcurl cannot be set up or the CA file cannot
    // be read.
    static Result<HttpClient> create(HttpClientOptions options = {});

    // Runs the request and hands the response to the handler as it arrives:
    // the head of the final response once, then the body block by block.
    // Answers that head when the body has ended. A status of 4xx or 5xx is not
    // a failure here; failures are those of HttpErrorKind. A handler answer
    // `stop` or a true stop check ends the transfer at once (kind `stopped`)
    // and drops the connection.
    std::expected<HttpResponseHead, HttpError> send(
        HttpRequest const& request, ResponseHandler const& handler, StopCheck const& stop = {}) const;

    // Runs the request and keeps the whole body, bounded by the request's
    // body limit. Same failures as `send`.
    std::expected<HttpBodyResponse, HttpError> fetch(
        HttpRequest const& request, StopCheck const& stop = {}) const;

    HttpClientOptions const& options() const;

private:
    explicit HttpClient(std::shared_ptr<HttpClientState> state);

    std::shared_ptr<HttpClientState> m_state {};
};

} // namespace tervak::net
