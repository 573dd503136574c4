#pragma once

#include "base/result.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tervak::platform {

// The stand-in for CryptProtectData in the current user's scope: the clear
// bytes sealed with AES-256-GCM under a random 32-byte key of this user, kept
// in "$XDG_DATA_HOME/tervak/keys/data-protection.key" (0600, in a 0700 folder)
// and made on first use. Each call draws a fresh nonce, so two protections of
// the same bytes differ. The key never leaves this module and is never logged.
// Fails with "<message> (os error N)".
Result<std::vector<std::uint8_t>> protect_data(std::span<std::uint8_t const> clear);

// Opens a block made by protect_data under the same key. A block of another
// user (another HOME), a damaged or a truncated one fails with
// "Bad message (os error 74)"; a key that cannot be read with its own error.
Result<std::vector<std::uint8_t>> unprotect_data(std::span<std::uint8_t const> block);

} // namespace tervak::platform
