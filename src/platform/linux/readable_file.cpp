#include "platform/readable_file.h"

#include "platform/linux/open_without_waiting.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tervak::platform {

namespace {

constexpr std::intptr_t no_handle = -1;

// The kernel's own first read-ahead of a file (128 KiB).
constexpr off_t sequential_hint_from = 128 * 1024;

std::string describe_error(int code)
{
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

int descriptor_of(std::intptr_t handle) { return static_cast<int>(handle); }

} // namespace

Result<ReadableFile> ReadableFile::open(std::filesystem::path const& path)
{
    return opened(AT_FDCWD, path.c_str(), 0);
}

Result<ReadableFile> ReadableFile::open_in(std::intptr_t folder, std::string const& name)
{
    return opened(descriptor_of(folder), name.c_str(), O_NOFOLLOW);
}

Result<ReadableFile> ReadableFile::opened(int folder, char const* name, int flags)
{
    struct stat info { };
    auto opened = linux_backend::open_without_waiting(folder, name, flags, &info);
    if (!opened)
        return failure(describe_error(opened.error()));
    int const descriptor = opened->release();
    // Every reader of the launcher goes through a file once from start to
    // end; a file within the first read-ahead is read whole by it anyway.
    if (info.st_size > sequential_hint_from)
        (void)posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    return ReadableFile(descriptor, static_cast<std::uint64_t>(info.st_size));
}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, no_handle))
    , m_length_at_open(other.m_length_at_open)
    , m_offset(other.m_offset)
    , m_at_end(other.m_at_end)
{
}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept
{
    if (this != &other) {
        if (m_handle != no_handle)
            ::close(descriptor_of(m_handle));
        m_handle = std::exchange(other.m_handle, no_handle);
        m_length_at_open = other.m_length_at_open;
        m_offset = other.m_offset;
        m_at_end = other.m_at_end;
    }
    return *this;
}

ReadableFile::~ReadableFile()
{
    if (m_handle != no_handle)
        ::close(descriptor_of(m_handle));
}

Result<std::size_t> ReadableFile::read(std::span<std::byte> buffer)
{
    if (m_at_end || buffer.empty())
        return 0;
    for (;;) {
        ssize_t const got = ::read(descriptor_of(m_handle), buffer.data(), buffer.size());
        if (got >= 0) {
            auto const count = static_cast<std::size_t>(got);
            m_offset += count;
            // Only a regular file reads short at its end; a folder fails.
            m_at_end = count < buffer.size() && m_offset == m_length_at_open;
            return count;
        }
        // An interrupted call read nothing; it is no failed read.
        if (errno != EINTR)
            return failure(describe_error(errno));
    }
}

} // namespace tervak::platform
