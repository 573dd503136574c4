/*
 * Tells which file a path leads to by device and inode, following links, or why stat failed.
 */
#include "platform/file_identity.h"

#include "platform/linux/folder_descriptors.h"

#include <sys/stat.h>

namespace tervak::platform {

Result<FileIdentity> file_identity(std::filesystem::path const& path)
{
    struct stat info { };
    TRY(linux_backend::os_result(::stat(path.c_str(), &info)));
    return linux_backend::file_identity_of(info);
}

} // namespace tervak::platform
