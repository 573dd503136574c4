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

// Sets the process umask (inherited by the programs it starts) and puts the old one back.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask)
        : m_previous(::umask(mask))
    {
    }
    ~ScopedUmask() { ::umask(m_previous); }
    ScopedUmask(ScopedUmask const&) = delete;
    ScopedUmask& operator=(ScopedUmask const&) = delete;

private:
    mode_t m_previous;
};

} // namespace tervak::test
