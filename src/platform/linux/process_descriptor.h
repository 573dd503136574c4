#pragma once

#include "platform/linux/unique_fd.h"

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace tervak::platform::linux_backend {

// A descriptor that becomes readable when process `pid` ends, so a wait for
// it ends then and not at the next look. Invalid, with errno set, when the
// kernel has none (ENOSYS) or the process is gone (ESRCH).
inline UniqueFd open_process_descriptor(pid_t pid)
{
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

} // namespace tervak::platform::linux_backend
