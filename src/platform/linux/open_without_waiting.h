#pragma once

#include "platform/linux/unique_fd.h"

#include <expected>

namespace tervak::platform::linux_backend {

// Opens `name` in the folder open as `folder_fd` (AT_FDCWD: a path of its
// own) to be read, with O_CLOEXEC and `flags` (O_NOFOLLOW, say) added. The
// open never waits: a plain open of a FIFO would wait for a writer for good,
// so what stands at the name is opened without waiting and refused, with
// EINVAL, unless it is a regular file or a folder (whose first read fails
// with EISDIR, as ever). Reads of the file itself wait as usual. Fails with
// the error number.
std::expected<UniqueFd, int> open_without_waiting(int folder_fd, char const* name, int flags);

} // namespace tervak::platform::linux_backend
