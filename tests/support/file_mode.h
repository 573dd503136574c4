#pragma once

#include <filesystem>
#include <sys/stat.h>

namespace tervak::test {

// The permission bits of the path itself (a link is not followed); 0 when missing.
inline mode_t mode_of(std::filesystem::path const& path)
{
    struct stat info { };
    if (::lstat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

} // namespace tervak::test
