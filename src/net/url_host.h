#pragma once

#include "net/url.h"

#include <expected>
#include <string>
#include <string_view>

namespace tervak::net {

// Parses the host of a special URL (the text between the credentials and the
// port) into its serialisation: a lower-case ASCII domain, a dotted IPv4
// address, or a bracketed, compressed IPv6 address. The input may be
// percent-encoded and may hold an internationalised domain name.
std::expected<std::string, UrlErrorKind> parse_special_host(std::string_view input);

} // namespace tervak::net
