#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace tervak::self_management {

// A program the launcher carries and writes out when it needs it (the
// updater, the removal helper): its bytes and their SHA-256 as 64 lower-case
// hexadecimal digits.
struct ProgramImage {
    std::span<std::byte const> bytes {};
    std::string sha256 {};
};

} // namespace tervak::self_management
