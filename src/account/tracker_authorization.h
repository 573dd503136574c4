#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace tervak::account {

// The value of the Authorization header of the server-to-server events, as
// the build keeps it: enciphered with AES-256 in counter mode. The clear value
// exists only inside the post that sends it.
struct TrackerAuthorization {
    std::string key {}; // 32 bytes
    std::string counter {}; // 16 bytes: the initial counter block
    std::string enciphered {}; // any length

    bool operator==(TrackerAuthorization const&) const = default;
};

// The three settings from their hexadecimal form (either case). A setting of
// the wrong length or with another character makes the whole value empty,
// which counts as no value.
TrackerAuthorization tracker_authorization_from_hex(
    std::string_view key_hex, std::string_view counter_hex, std::string_view enciphered_hex);

// The authorization value built into this launcher (empty by default).
TrackerAuthorization built_in_tracker_authorization();

// AES-256 in counter mode over `bytes`; the same operation enciphers and
// deciphers. Fails with "AES-256-CTR needs a 32-byte key and a 16-byte
// counter block" or with OpenSSL's reason.
Result<std::string> aes_256_ctr(std::string_view key, std::string_view counter, std::string_view bytes);

// The clear value, or none when there is none to send: a setting missing or
// malformed, or deciphered bytes that are not UTF-8 text or hold nothing but
// white space.
std::optional<std::string> decipher_tracker_authorization(TrackerAuthorization const& authorization);

} // namespace tervak::account
