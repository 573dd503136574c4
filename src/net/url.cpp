/*
 * Turns a text into a normalised Url by narrowing a view step by step, and writes a Url back as
 * text. parse_url() cleans the text, splits off the scheme, then cuts away the authority, fragment
 * and query until the path is left. The scheme comes first because its default port is needed to
 * read the authority. parse_url() returns at the first failure a helper reports, so a half-filled
 * Url never leaves it. The views point into the cleaned copy, which has to stay alive until the
 * last component has been copied out.
 */
#include "net/url.h"

#include "base/ascii_case.h"
#include "base/ascii_characters.h"
#include "net/percent_encoding.h"
#include "net/url_host.h"

#include <array>
#include <utility>
#include <vector>

namespace tervak::net {

namespace {

struct SpecialScheme {
    std::string_view name;
    std::uint16_t port;
};

// Membership in this table is also what makes a scheme supported: parse_url() refuses a scheme for
// which default_port() finds no entry.
constexpr std::array<SpecialScheme, 5> special_schemes { {
    { "http", 80 },
    { "https", 443 },
    { "ws", 80 },
    { "wss", 443 },
    { "ftp", 21 },
} };

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

using base::is_ascii_digit;

bool is_slash(char c) { return c == '/' || c == '\\'; }

// Leading and trailing C0 controls and spaces go, and so do tabs and newlines
// anywhere: the standard's first two steps.
std::string clean_input(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
        text.remove_suffix(1);
    std::string cleaned;
    cleaned.reserve(text.size());
    for (char const c : text) {
        if (c != '\t' && c != '\n' && c != '\r')
            cleaned.push_back(c);
    }
    return cleaned;
}

// The scheme in lower case and the text after its ":", or none when the text
// does not start with a scheme.
std::optional<std::pair<std::string, std::string_view>> split_scheme(std::string_view input)
{
    if (input.empty() || !is_ascii_alpha(input.front()))
        return std::nullopt;
    std::string scheme;
    for (std::size_t i = 0; i < input.size(); ++i) {
        char const c = input[i];
        // The returned rest is a view into `input`, not a copy, so the caller's string must
        // outlive it.
        if (c == ':')
            return std::pair { std::move(scheme), input.substr(i + 1) };
        if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
        scheme.push_back(base::ascii_lower(c));
    }
    return std::nullopt;
}

bool is_single_dot_segment(std::string_view segment)
{
    return segment == "." || base::equal_ignoring_ascii_case(segment, "%2e");
}

// The escaped spellings still reach this test because encoding leaves "%" alone; "a/%2E%2e/b"
// therefore climbs just like "a/../b".
bool is_double_dot_segment(std::string_view segment)
{
    return segment == ".." || base::equal_ignoring_ascii_case(segment, ".%2e")
        || base::equal_ignoring_ascii_case(segment, "%2e.")
        || base::equal_ignoring_ascii_case(segment, "%2e%2e");
}

// The path of a special URL: "\" separates like "/", every segment is
// percent-encoded, and "." and ".." segments are resolved.
std::string parse_path(std::string_view input)
{
    std::vector<std::string> segments;
    // One leading separator is dropped because the join below puts "/" before every segment;
    // keeping it would give "/a" an empty first segment and the result "//a".
    if (!input.empty() && is_slash(input.front()))
        input.remove_prefix(1);
    while (true) {
        std::size_t end = 0;
        while (end < input.size() && !is_slash(input[end]))
            ++end;
        bool const last = end == input.size();
        std::string segment;
        append_percent_encoded(segment, input.substr(0, end), PercentEncodeSet::path);
        // With no segment left to remove, ".." does nothing, so a path cannot climb above the
        // root. A final dot segment leaves an empty segment behind to keep the trailing slash:
        // "/a/b/.." becomes "/a/" and "/a/b/." becomes "/a/b/".
        if (is_double_dot_segment(segment)) {
            if (!segments.empty())
                segments.pop_back();
            if (last)
                segments.emplace_back();
        } else if (is_single_dot_segment(segment)) {
            if (last)
                segments.emplace_back();
        } else {
            segments.push_back(std::move(segment));
        }
        if (last)
            break;
        input.remove_prefix(end + 1);
    }
    std::string path;
    for (auto const& segment : segments)
        path += "/" + segment;
    return path.empty() ? "/" : path;
}

std::expected<std::optional<std::uint16_t>, UrlErrorKind> parse_port(
    std::string_view text, std::uint16_t default_value)
{
    if (text.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (char const c : text) {
        if (!is_ascii_digit(c))
            return std::unexpected(UrlErrorKind::invalid_port);
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checking after each digit keeps the value from overflowing however long the text is.
        // Leading zeros are accepted, so "00080" reads as 80.
        if (value > 65535)
            return std::unexpected(UrlErrorKind::invalid_port);
    }
    // For https, "443" yields none and "8443" is kept, so a URL serializes alike with and without
    // its default port.
    if (value == default_value)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Fills credentials, host and port from the authority (the text between the
// slashes after the scheme and the path).
std::optional<UrlErrorKind> parse_authority(std::string_view authority, std::uint16_t default_value, Url& url)
{
    // The last "@" ends the credentials and the first ":" inside them ends the user name. For
    // "a@b:c:d@host" the user name becomes "a%40b", the password "c%3Ad" and the host text "host".
    auto const at = authority.rfind('@');
    if (at != std::string_view::npos) {
        auto const userinfo = authority.substr(0, at);
        auto const colon = userinfo.find(':');
        append_percent_encoded(url.username, userinfo.substr(0, colon), PercentEncodeSet::userinfo);
        if (colon != std::string_view::npos)
            append_percent_encoded(url.password, userinfo.substr(colon + 1), PercentEncodeSet::userinfo);
        authority.remove_prefix(at + 1);
    }
    // Colons within brackets belong to an IPv6 address: in "[::1]:8080" the scan passes the first
    // two and stops at index 5, leaving "[::1]" for the host.
    bool inside_brackets = false;
    std::size_t colon = std::string_view::npos;
    for (std::size_t i = 0; i < authority.size() && colon == std::string_view::npos; ++i) {
        if (authority[i] == '[')
            inside_brackets = true;
        else if (authority[i] == ']')
            inside_brackets = false;
        else if (authority[i] == ':' && !inside_brackets)
            colon = i;
    }
    auto const host = parse_special_host(authority.substr(0, colon));
    if (!host)
        return host.error();
    url.host = *host;
    if (colon != std::string_view::npos) {
        auto const port = parse_port(authority.substr(colon + 1), default_value);
        if (!port)
            return port.error();
        url.port = *port;
    }
    return std::nullopt;
}

} // namespace

std::string UrlError::text() const
{
    switch (kind) {
    case UrlErrorKind::relative_without_base:
        return "relative URL without a base";
    case UrlErrorKind::unsupported_scheme:
        return "URL scheme is not supported: " + scheme;
    case UrlErrorKind::empty_host:
        return "empty host";
    case UrlErrorKind::invalid_domain_character:
        return "invalid domain character";
    case UrlErrorKind::invalid_international_domain:
        return "invalid international domain name";
    case UrlErrorKind::invalid_ipv4_address:
        return "invalid IPv4 address";
    case UrlErrorKind::invalid_ipv6_address:
        return "invalid IPv6 address";
    case UrlErrorKind::invalid_port:
        return "invalid port number";
    }
    return "invalid URL";
}

// The comparison is exact, so the scheme must be in lower case, as split_scheme() delivers it.
std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    for (auto const& special : special_schemes) {
        if (special.name == scheme)
            return special.port;
    }
    return std::nullopt;
}

// Zero comes out only for a Url filled by hand with a scheme outside the table; parse_url() never
// builds one.
std::uint16_t Url::effective_port() const { return port ? *port : default_port(scheme).value_or(0); }

std::string Url::serialize() const
{
    // Appended piece by piece: GCC 12 warns falsely about "literal" + string.
    std::string text = scheme;
    text += "://";
    // A password without a user name still gets its colon, as in ":pw@"; an empty password writes
    // none.
    if (has_credentials()) {
        text += username;
        if (!password.empty()) {
            text += ':';
            text += password;
        }
        text += '@';
    }
    text += host;
    if (port) {
        text += ':';
        text += std::to_string(*port);
    }
    text += path;
    if (query) {
        text += '?';
        text += *query;
    }
    if (fragment) {
        text += '#';
        text += *fragment;
    }
    return text;
}

std::expected<Url, UrlError> parse_url(std::string_view text)
{
    auto const cleaned = clean_input(text);
    auto split = split_scheme(cleaned);
    if (!split)
        return std::unexpected(UrlError { UrlErrorKind::relative_without_base, {} });
    auto [scheme, rest] = std::move(*split);
    auto const default_value = default_port(scheme);
    if (!default_value)
        return std::unexpected(UrlError { UrlErrorKind::unsupported_scheme, scheme });

    Url url;
    url.scheme = std::move(scheme);
    while (!rest.empty() && is_slash(rest.front()))
        rest.remove_prefix(1);
    auto const authority_end = rest.find_first_of("/\\?#");
    auto const authority = rest.substr(0, authority_end);
    if (auto const failed = parse_authority(authority, *default_value, url))
        return std::unexpected(UrlError { *failed, {} });
    rest.remove_prefix(authority.size());

    // The fragment has to go first, since a "?" after "#" belongs to it: "/p#a?b" has the fragment
    // "a?b" and no query.
    auto const fragment_start = rest.find('#');
    if (fragment_start != std::string_view::npos) {
        url.fragment.emplace();
        append_percent_encoded(*url.fragment, rest.substr(fragment_start + 1), PercentEncodeSet::fragment);
        rest = rest.substr(0, fragment_start);
    }
    auto const query_start = rest.find('?');
    if (query_start != std::string_view::npos) {
        url.query.emplace();
        append_percent_encoded(*url.query, rest.substr(query_start + 1), PercentEncodeSet::special_query);
        rest = rest.substr(0, query_start);
    }
    url.path = parse_path(rest);
    return url;
}

} // namespace tervak::net
