#include "platform/os_error.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace tervak::platform {

std::string os_error_text(int code)
{
    // strerror_r, because several threads report failures at once; the GNU
    // variant answers a pointer that may or may not be the buffer.
    std::array<char, 256> buffer {};
    char const* message = strerror_r(code, buffer.data(), buffer.size());
    return std::string(message) + " (os error " + std::to_string(code) + ")";
}

std::string last_os_error_text() { return os_error_text(errno); }

} // namespace tervak::platform
