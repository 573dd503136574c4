#include "tervak-patch-format/sha256_hex_check.h"

#include <algorithm>

namespace tervak::patch_format {

namespace {

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

PatchFormatResult<void> check_sha256_hex(std::string_view digest)
{
    if (digest.size() != 64 || !std::ranges::all_of(digest, is_hex_digit))
        return invalid_format("SHA-256 must contain 64 hexadecimal characters");
    return {};
}

bool sha256_hex_equal(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

} // namespace tervak::patch_format
