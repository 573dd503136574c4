#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tervak::core {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The SHA-256 digest of `bytes`, through OpenSSL's EVP interface.
Sha256Digest sha256(std::string_view bytes);

// Two lowercase hexadecimal digits per byte, high digit first.
std::string to_lower_hex(std::span<std::uint8_t const> bytes);

// sha256 as 64 lowercase hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

} // namespace tervak::core
