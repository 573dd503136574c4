/*
 * Builds registry failure messages that end in a fixed-width code, so 1009 appears as
 * (0x000003F1).
 */
#include "platform/linux/registry_error.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace tervak::platform::linux_backend {

std::string registry_error_text(std::string_view message, std::uint32_t code)
{
    std::array<char, 16> digits {};
    std::snprintf(digits.data(), digits.size(), "%08X", code);
    return std::string(message) + " (0x" + digits.data() + ")";
}

std::string registry_os_error_text(int error_number)
{
    std::array<char, 256> buffer {};
    // The returned pointer is what counts: this GNU form may give a static string and leave the
    // buffer untouched.
    char const* message = strerror_r(error_number, buffer.data(), buffer.size());
    return registry_error_text(message, static_cast<std::uint32_t>(error_number));
}

} // namespace tervak::platform::linux_backend
