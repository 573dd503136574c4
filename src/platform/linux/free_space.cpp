/*
 * Tells how many bytes an unprivileged user may still write on the file system that holds a path,
 * as a plain function or through a shared query object.
 */
#include "platform/free_space.h"

#include "platform/os_error.h"

#include <cerrno>
#include <sys/statvfs.h>

namespace tervak::platform {

namespace {

class SystemFreeSpaceQuery final : public FreeSpaceQuery {
public:
    Result<std::uint64_t> available_bytes(std::filesystem::path const& path) const override
    {
        return available_space(path);
    }
};

} // namespace

Result<std::uint64_t> available_space(std::filesystem::path const& path)
{
    struct statvfs info { };
    int result = 0;
    // A signal may interrupt the call, so EINTR repeats it; other errors end the loop and are
    // reported.
    do
        result = ::statvfs(path.c_str(), &info);
    while (result != 0 && errno == EINTR);
    if (result != 0)
        return failure(last_os_error_text());
    // f_bavail, not f_bfree: the blocks reserved for root are not the caller's.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

FreeSpaceQuery const& system_free_space_query()
{
    // Built at the first call, then shared by reference.
    static SystemFreeSpaceQuery const instance;
    return instance;
}

} // namespace tervak::platform
