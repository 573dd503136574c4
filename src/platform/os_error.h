#pragma once

#include <string>

namespace tervak::platform {

// The operating system's message for an error code followed by " (os error N)",
// the form every failure text of the launcher quotes.
std::string os_error_text(int code);

// os_error_text of the calling thread's last error (errno).
std::string last_os_error_text();

} // namespace tervak::platform
