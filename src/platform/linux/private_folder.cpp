/*
 * Makes a folder that only its owner may enter and answers it open. Missing parents are made
 * first, from the top down; owner and mode are then checked through the one descriptor that is
 * returned.
 */
#include "platform/linux/private_folder.h"

#include "platform/os_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tervak::platform::linux_backend {

namespace {

Result<void> make_folder_chain(std::filesystem::path const& folder)
{
    // Ends the recursion: the parent of a relative "a" is empty, and "/" is its own parent.
    if (folder.empty() || folder == folder.root_path())
        return {};
    struct stat info { };
    if (::stat(folder.c_str(), &info) == 0)
        return {};
    TRY(make_folder_chain(folder.parent_path()));
    // Another process may have made the folder since the stat, which is as good.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return failure(last_os_error_text());
    return {};
}

} // namespace

Result<void> ensure_private_folder(std::filesystem::path const& folder)
{
    TRY(open_private_folder(folder));
    return {};
}

Result<UniqueFd> open_private_folder(std::filesystem::path const& folder)
{
    TRY(make_folder_chain(folder));
    // Opened without following a link, then checked through the descriptor, so
    // nothing can be swapped in between the check and the use.
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return failure(last_os_error_text());
    struct stat info { };
    if (::fstat(fd.get(), &info) != 0)
        return failure(last_os_error_text());
    if (info.st_uid != ::geteuid())
        return failure(os_error_text(EPERM));
    // The special bits are compared too, so 01700 becomes 0700 just as 0755 does.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0)
        return failure(last_os_error_text());
    return fd;
}

} // namespace tervak::platform::linux_backend
