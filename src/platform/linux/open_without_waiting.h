#pragma once

#include "platform/linux/unique_fd.h"

#include <expected>
#include <sys/stat.h>
#include <sys/types.h>

namespace tervak::platform::linux_backend {

// Opens `name` in the folder open as `folder_fd` (AT_FDCWD: a path of its
// own) to be read, with O_CLOEXEC and `flags` (O_NOFOLLOW, say) added. The
// open never waits: a plain open of a FIFO would wait for a writer for good,
// so what stands at the name is opened without waiting and refused, with
// EINVAL, unless it is a regular file or a folder (whose first read fails
// with EISDIR, as ever). Reads of the file itself wait as usual. Fails with
// the error number. `opened_info`, when given, receives what fstat said of
// the file opened, so that no caller asks again.
std::expected<UniqueFd, int> open_without_waiting(
    int folder_fd, char const* name, int flags, struct stat* opened_info = nullptr);

// Makes a new, empty regular file at `name` with `mode` (less the umask), to
// be written, in place of whatever file, link or FIFO stood there: the name
// is cleared and the file made exclusively, so nothing that lies at the name
// is ever written through, waited on or shared with another name. A folder
// at the name stays and fails with EISDIR; a link or FIFO put back between
// the two steps fails with EEXIST. Fails with the error number.
std::expected<UniqueFd, int> create_file_anew(int folder_fd, char const* name, mode_t mode);

// Opens `name` to be appended to, made with `mode` (less the umask) when
// absent, without following a link and without waiting: what stands there is
// refused with EINVAL unless it is a regular file (a link with ELOOP), and
// with EMLINK when the file shares its data with another name. Fails with the error number.
std::expected<UniqueFd, int> open_to_append_without_waiting(int folder_fd, char const* name, mode_t mode);

} // namespace tervak::platform::linux_backend
