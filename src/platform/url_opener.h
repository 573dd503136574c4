#pragma once

#include "base/result.h"

#include <string>

namespace tervak::platform {

// Opens an address with the desktop's default handler for its scheme (the
// browser for web addresses, the mail program for mailto:). Returns once the
// handler has been started. Fails with the desktop's error text.
Result<void> open_with_default_handler(std::string const& address);

} // namespace tervak::platform
