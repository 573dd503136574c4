#include "platform/writable_file.h"

#include "platform/os_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tervak::platform {

namespace {

constexpr std::intptr_t no_handle = -1;

int descriptor_of(std::intptr_t handle) { return static_cast<int>(handle); }

} // namespace

Result<WritableFile> WritableFile::open(std::filesystem::path const& path, WriteStart start)
{
    return open_in(AT_FDCWD, path.string(), start);
}

Result<WritableFile> WritableFile::open_in(std::intptr_t folder, std::string const& name, WriteStart start)
{
    int const folder_descriptor = descriptor_of(folder);
    // Truncating in place would write into every file that shares the data:
    // the name is cleared and a new file made, which no link can stand in for.
    if (start == WriteStart::truncate && ::unlinkat(folder_descriptor, name.c_str(), 0) != 0
        && errno != ENOENT)
        return failure(last_os_error_text());
    int const how = start == WriteStart::append ? O_APPEND : O_EXCL;
    int descriptor = -1;
    do
        descriptor = ::openat(
            folder_descriptor, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | how, 0644);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return failure(last_os_error_text());
    WritableFile file(descriptor);
    struct stat info { };
    if (::fstat(descriptor, &info) != 0)
        return failure(last_os_error_text());
    if (!S_ISREG(info.st_mode) || info.st_nlink > 1)
        return failure(os_error_text(!S_ISREG(info.st_mode) ? EINVAL : EMLINK));
    return file;
}

WritableFile::WritableFile(WritableFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, no_handle))
{
}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept
{
    if (this != &other) {
        (void)close();
        m_handle = std::exchange(other.m_handle, no_handle);
    }
    return *this;
}

WritableFile::~WritableFile() { (void)close(); }

Result<void> WritableFile::write_all(std::span<std::byte const> bytes)
{
    while (!bytes.empty()) {
        ssize_t const written = ::write(descriptor_of(m_handle), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return failure(last_os_error_text());
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

Result<void> WritableFile::sync()
{
    if (::fsync(descriptor_of(m_handle)) != 0)
        return failure(last_os_error_text());
    return {};
}

Result<void> WritableFile::close()
{
    if (m_handle == no_handle)
        return {};
    // The descriptor is gone after close() whatever it answers, EINTR included.
    int const result = ::close(descriptor_of(std::exchange(m_handle, no_handle)));
    if (result != 0 && errno != EINTR)
        return failure(last_os_error_text());
    return {};
}

} // namespace tervak::platform
