#include "platform/linux/open_without_waiting.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tervak::platform::linux_backend {

namespace {

std::expected<UniqueFd, int> opened(int folder_fd, char const* name, int flags, mode_t mode = 0)
{
    int descriptor = -1;
    do
        descriptor = ::openat(folder_fd, name, flags | O_CLOEXEC | O_NOCTTY, mode);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return std::unexpected(errno);
    return UniqueFd(descriptor);
}

// Reads and writes of the file opened without waiting wait as usual.
std::expected<void, int> waiting_again(UniqueFd const& file)
{
    int const status = ::fcntl(file.get(), F_GETFL);
    if (status < 0 || ::fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK) != 0)
        return std::unexpected(errno);
    return {};
}

} // namespace

std::expected<UniqueFd, int> open_without_waiting(
    int folder_fd, char const* name, int flags, struct stat* opened_info)
{
    auto file = opened(folder_fd, name, O_RDONLY | O_NONBLOCK | flags);
    if (!file)
        return file;
    struct stat info { };
    if (::fstat(file->get(), &info) != 0)
        return std::unexpected(errno);
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return std::unexpected(EINVAL);
    // The flag means nothing to the reads of a regular file (they wait for
    // the disk all the same), so only a folder has it taken away: a game of
    // many files opens each of them once.
    if (!S_ISREG(info.st_mode))
        if (auto waits = waiting_again(*file); !waits)
            return std::unexpected(waits.error());
    if (opened_info)
        *opened_info = info;
    return file;
}

std::expected<UniqueFd, int> create_file_anew(int folder_fd, char const* name, mode_t mode)
{
    // O_EXCL with O_CREAT makes the file or fails; it never opens what is
    // there. Most names are new, so the name is cleared only when taken.
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    auto created = opened(folder_fd, name, flags, mode);
    if (created || created.error() != EEXIST)
        return created;
    if (::unlinkat(folder_fd, name, 0) != 0 && errno != ENOENT)
        return std::unexpected(errno);
    return opened(folder_fd, name, flags, mode);
}

std::expected<UniqueFd, int> open_to_append_without_waiting(int folder_fd, char const* name, mode_t mode)
{
    auto file = opened(folder_fd, name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, mode);
    // A FIFO or a socket that no one reads answers ENXIO; one that is read
    // opens and is refused below.
    if (!file && file.error() == ENXIO)
        return std::unexpected(EINVAL);
    if (!file)
        return file;
    struct stat info { };
    if (::fstat(file->get(), &info) != 0)
        return std::unexpected(errno);
    if (!S_ISREG(info.st_mode))
        return std::unexpected(EINVAL);
    // Appending would write into every file that shares the data.
    if (info.st_nlink > 1)
        return std::unexpected(EMLINK);
    if (auto waits = waiting_again(*file); !waits)
        return std::unexpected(waits.error());
    return file;
}

} // namespace tervak::platform::linux_backend
