#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tervak::net {

enum class HttpMethod { get, post };

// Which schemes a request, and every redirect it follows, may use.
enum class SchemePolicy { http_or_https, https_only };

struct HttpHeader {
    std::string name {};
    std::string value {};
};

// One byte range, both ends inclusive; an open end asks for the rest.
struct ByteRange {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> last {};

    // The value of the Range header: "bytes=<first>-<last>" or "bytes=<first>-".
    std::string header_value() const;
};

// Aborts a transfer that moves fewer than `bytes_per_second` for `duration`.
struct LowSpeedLimit {
    std::uint32_t bytes_per_second = 1;
    std::chrono::seconds duration { 30 };
};

// Time limits of one request; a field left empty means no limit of that kind.
struct HttpTimeouts {
    // Establishing the connection: name resolution, TCP and the TLS handshake.
    std::optional<std::chrono::milliseconds> connect {};
    // The whole request, from the start of connecting until the last body byte.
    std::optional<std::chrono::milliseconds> total {};
    std::optional<LowSpeedLimit> low_speed {};
};

struct HttpRequest {
    HttpMethod method = HttpMethod::get;
    std::string url {};
    std::vector<HttpHeader> headers {};
    std::optional<ByteRange> range {};
    std::string body {}; // sent with post only
    SchemePolicy schemes = SchemePolicy::http_or_https;
    // Each field that is set here replaces the client's default for this request.
    HttpTimeouts timeouts {};
    // The largest body accepted, checked against a declared Content-Length and
    // against the bytes as they arrive; a block that would cross it is dropped.
    std::optional<std::uint64_t> body_limit {};

    static HttpRequest get(std::string url);
    static HttpRequest post(std::string url, std::string body, std::string content_type);
};

} // namespace tervak::net
