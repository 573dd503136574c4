#pragma once

#include "base/result.h"

#include <cstddef>
#include <span>

namespace tervak::platform {

// Fills `bytes` from the operating system's generator, falling back to
// OpenSSL's. Fails with the generators' error text when neither answers.
Result<void> fill_random_bytes(std::span<std::byte> bytes);

} // namespace tervak::platform
