/*
 * Writes a file through a POSIX descriptor that one object owns at a time. Both ways of opening
 * meet in open_in, which wraps the new descriptor or fails with the system's text. A move leaves
 * no_handle behind, so close(), assignment and the destructor release a descriptor once between
 * them. The last two drop the result of closing, so a caller that needs it calls close() first.
 */
#include "platform/writable_file.h"

#include "platform/linux/open_without_waiting.h"
#include "platform/os_error.h"

#include <cerrno>
#include <fcntl.h>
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
    auto opened = start == WriteStart::append
        ? linux_backend::open_to_append_without_waiting(folder_descriptor, name.c_str(), 0644)
        : linux_backend::create_file_anew(folder_descriptor, name.c_str(), 0644);
    if (!opened)
        return failure(os_error_text(opened.error()));
    return WritableFile(opened->release());
}

WritableFile::WritableFile(WritableFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, no_handle))
{
}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept
{
    // Assigning a file to itself would otherwise close it and leave it with no_handle.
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
            // The signal came before any byte was written, so the same bytes are tried again.
            if (errno == EINTR)
                continue;
            return failure(last_os_error_text());
        }
        // One call may take only part: of 10 bytes with 4 written, the last 6 go next.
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
    // A moved-from or already closed file has nothing to release, which counts as success.
    if (m_handle == no_handle)
        return {};
    // The descriptor is gone after close() whatever it answers, EINTR included.
    int const result = ::close(descriptor_of(std::exchange(m_handle, no_handle)));
    if (result != 0 && errno != EINTR)
        return failure(last_os_error_text());
    return {};
}

} // namespace tervak::platform
