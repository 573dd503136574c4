#pragma once

#include "base/result.h"

#include <filesystem>
#include <string_view>

#include <sys/un.h>

namespace tervak::platform::linux_backend {

// The address of the Unix socket `name` in the folder open as `folder_fd`,
// whose path is `folder`. It reaches the folder through the descriptor's
// entry under /proc/self/fd, so it fits the 108 bytes of an address however
// deep the folder lies, and it names the very folder that was opened and
// checked, whatever stands at its path by now. Without /proc it is the
// folder's path joined with `name`. Fails with "socket path too long: "
// and the name when even that does not fit.
Result<sockaddr_un> folder_socket_address(
    int folder_fd, std::filesystem::path const& folder, std::string_view name);

} // namespace tervak::platform::linux_backend
