#include "platform/executable_bit.h"

#include "platform/os_error.h"

#include <sys/stat.h>

namespace tervak::platform {

Result<void> allow_owner_to_execute(std::filesystem::path const& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return failure(last_os_error_text());
    // A file we may already run may still belong to someone else (a shared
    // game folder); changing nothing there avoids a needless EPERM.
    if ((info.st_mode & S_IXUSR) != 0)
        return {};
    if (::chmod(path.c_str(), (info.st_mode & 07777) | S_IXUSR) != 0)
        return failure(last_os_error_text());
    return {};
}

Result<void> make_program_file(std::filesystem::path const& path)
{
    if (::chmod(path.c_str(), 0755) != 0)
        return failure(last_os_error_text());
    return {};
}

} // namespace tervak::platform
