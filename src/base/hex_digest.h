#pragma once

#include <algorithm>
#include <string_view>

namespace tervak::base {

constexpr bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Exactly 64 ASCII hexadecimal digits of either case: the text of a SHA-256.
constexpr bool is_sha256_hex(std::string_view digest)
{
    return digest.size() == 64 && std::ranges::all_of(digest, is_hex_digit);
}

} // namespace tervak::base
