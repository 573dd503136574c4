#pragma once

#include "tervak-patch-format/patch_format_error.h"

#include <string_view>

namespace tervak::patch_format {

// Accepts exactly 64 ASCII hexadecimal digits, either letter case; otherwise
// `InvalidFormat` "SHA-256 must contain 64 hexadecimal characters".
PatchFormatResult<void> check_sha256_hex(std::string_view digest);

// Two digests equal in length and, byte by byte, without regard to ASCII case.
bool sha256_hex_equal(std::string_view a, std::string_view b);

} // namespace tervak::patch_format
