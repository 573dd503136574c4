#include "platform/linux/open_without_waiting.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace tervak::platform::linux_backend {

std::expected<UniqueFd, int> open_without_waiting(int folder_fd, char const* name, int flags)
{
    int descriptor = -1;
    do
        descriptor = ::openat(folder_fd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | flags);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return std::unexpected(errno);
    UniqueFd file(descriptor);
    struct stat info { };
    if (::fstat(file.get(), &info) != 0)
        return std::unexpected(errno);
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return std::unexpected(EINVAL);
    int const status = ::fcntl(file.get(), F_GETFL);
    if (status < 0 || ::fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK) != 0)
        return std::unexpected(errno);
    return file;
}

} // namespace tervak::platform::linux_backend
