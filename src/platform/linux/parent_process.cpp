#include "platform/parent_process.h"

#include "platform/linux/process_descriptor.h"
#include "platform/linux/unique_fd.h"
#include "platform/os_error.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace tervak::platform {

namespace {

// Without process descriptors (a kernel before 5.3) a child learns of its
// parent's end by being handed to another parent.
void wait_by_looking(int parent_id)
{
    while (::getppid() == parent_id)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
}

} // namespace

Result<void> wait_for_parent_exit(int parent_id)
{
    auto const descriptor = linux_backend::open_process_descriptor(parent_id);
    if (!descriptor.valid()) {
        if (errno == ESRCH)
            return {};
        if (errno != ENOSYS)
            return failure(last_os_error_text());
        wait_by_looking(parent_id);
        return {};
    }
    // The descriptor may name a stranger that took over an id freed before it
    // was opened; while the parent is still ours it is the parent.
    if (::getppid() != parent_id)
        return {};
    pollfd watched { .fd = descriptor.get(), .events = POLLIN, .revents = 0 };
    while (::poll(&watched, 1, -1) < 0) {
        if (errno != EINTR)
            return failure(last_os_error_text());
    }
    return {};
}

} // namespace tervak::platform
