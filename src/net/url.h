#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tervak::net {

// Why a text is not a usable URL. The launcher only fetches from the special
// network schemes (http, https, ws, wss, ftp); every other scheme, "file"
// included, is reported as `unsupported_scheme` instead of being parsed, so a
// caller can refuse it as "not https" rather than "not a URL".
enum class UrlErrorKind {
    relative_without_base,
    unsupported_scheme,
    empty_host,
    invalid_domain_character,
    invalid_international_domain,
    invalid_ipv4_address,
    invalid_ipv6_address,
    invalid_port,
};

struct UrlError {
    UrlErrorKind kind;
    std::string scheme; // set for unsupported_scheme

    // The parser's description ("relative URL without a base", "invalid port number", ...).
    std::string text() const;
};

// An absolute URL of a special scheme, parsed and normalised by the WHATWG URL
// Standard: scheme and host in lower case, the host in its ASCII (punycode)
// form, IPv4 and IPv6 addresses in canonical form, the default port dropped,
// dot segments resolved, an empty path as "/", and every component
// percent-encoded as the standard's encode sets ask.
struct Url {
    std::string scheme;
    std::string username; // percent-encoded
    std::string password; // percent-encoded
    std::string host; // a domain, a dotted IPv4 address or a bracketed IPv6 address
    std::optional<std::uint16_t> port; // none when absent or equal to the scheme's default
    std::string path; // always starts with "/"
    std::optional<std::string> query; // without the "?"
    std::optional<std::string> fragment; // without the "#"

    bool has_credentials() const { return !username.empty() || !password.empty(); }

    // The port the URL reaches: the explicit one or the scheme's default.
    std::uint16_t effective_port() const;

    // The URL's serialisation by the standard.
    std::string serialize() const;
};

// Parses `text` as an absolute URL by the WHATWG rules (leading and trailing C0
// controls and spaces removed, tabs and newlines dropped, "\" read as "/").
// Fails with the reason when the text is not an absolute URL of a special
// network scheme.
std::expected<Url, UrlError> parse_url(std::string_view text);

// The scheme's default port, or none for a scheme without one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

} // namespace tervak::net
