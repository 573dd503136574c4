#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tervak::platform::linux_backend {

// Codes of the registry's own failures, as Windows numbers them.
inline constexpr std::uint32_t registry_file_not_found = 2;
inline constexpr std::uint32_t registry_invalid_parameter = 87;
inline constexpr std::uint32_t registry_bad_path = 161;
inline constexpr std::uint32_t registry_corrupt = 1009;

// "<message> (0x%08X)".
std::string registry_error_text(std::string_view message, std::uint32_t code);

// A failed system call on the store's files: the system's message for the
// error number, and the number as the code.
std::string registry_os_error_text(int error_number);

} // namespace tervak::platform::linux_backend
