#pragma once

#include "net/http_request.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tervak::net {

// The status line and headers of the final response (after redirects).
struct HttpResponseHead {
    int status = 0;
    std::vector<HttpHeader> headers {}; // in the order received
    std::string effective_url {}; // the address that answered

    bool is_success() const { return status >= 200 && status <= 299; }
    // A client or server error (4xx or 5xx): the document is refused, whatever
    // the body that comes with it.
    bool is_error() const { return status >= 400 && status <= 599; }

    // The value of the first header of that name (compared without regard to
    // ASCII case), or none.
    std::optional<std::string> header(std::string_view name) const;

    // The declared Content-Length, or none when absent or malformed.
    std::optional<std::uint64_t> content_length() const;

    // "206 Partial Content", or the code and "<unknown status code>".
    std::string status_text() const;

    // The client's description of a 4xx or 5xx answer, for messages that
    // report a refused document: "HTTP status client error (404 Not Found)
    // for url (<address>)", "server error" for 5xx.
    std::string status_error_text() const;
};

// What went wrong, as a value a caller can base its retry policy on.
enum class HttpErrorKind {
    invalid_url, // the address is not a URL
    refused_scheme, // not http(s), http where https was asked, or a redirect to such a scheme
    connect_failed, // name resolution, TCP connect or the TLS handshake failed
    certificate_refused, // the server's certificate is not trusted or does not match the host
    timed_out, // a connect, total or low-speed limit was reached
    send_failed, // the request got no response for another reason
    read_failed, // the connection broke while the body was received
    too_large, // the body is larger than the request's body limit
    too_many_redirects,
    stopped, // the caller's stop check or handler ended the transfer
    client_failed, // the client itself could not run the request
};

// Whether the failure came before the response head or while the body arrived.
enum class HttpPhase { sending, receiving };

struct HttpError {
    HttpErrorKind kind = HttpErrorKind::client_failed;
    HttpPhase phase = HttpPhase::sending;
    std::string text {}; // the client's description, for messages

    bool before_response() const { return phase == HttpPhase::sending; }
};

// The caller's answer to each part of a response.
enum class ResponseFlow { proceed, stop };

// Receives a response as it arrives. Both members may be empty: without
// `on_head` every head is accepted, without `on_block` the body is dropped.
// A block is valid only during the call.
struct ResponseHandler {
    std::function<ResponseFlow(HttpResponseHead const&)> on_head;
    std::function<ResponseFlow(std::span<std::byte const>)> on_block;
};

// Polled while a transfer waits (at least every 20 ms) and before each block;
// true ends the transfer with `HttpErrorKind::stopped`.
using StopCheck = std::function<bool()>;

// A response read whole into memory.
struct HttpBodyResponse {
    HttpResponseHead head;
    std::string body {};
};

} // namespace tervak::net
