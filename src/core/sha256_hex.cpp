/*
 * Computes SHA-256 digests with OpenSSL's one-shot EVP call and spells bytes as lowercase
 * hexadecimal text; sha256_hex chains the two.
 */
#include "core/sha256_hex.h"

#include <openssl/evp.h>

namespace tervak::core {

Sha256Digest sha256(std::string_view bytes)
{
    Sha256Digest digest {};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

std::string to_lower_hex(std::span<std::uint8_t const> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (auto byte : bytes) {
        // The upper four bits go first, so 0xa7 becomes "a7" and 0x05 keeps its leading zero.
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

std::string sha256_hex(std::string_view bytes)
{
    auto const digest = sha256(bytes);
    return to_lower_hex(digest);
}

} // namespace tervak::core
