#pragma once

#include <string>

namespace tervak::core {

// 64 lowercase hexadecimal characters: the SHA-256 digest of 32 random bytes.
// Never fails; see the .cpp for the last-resort fallback.
std::string generate_random_id();

} // namespace tervak::core
