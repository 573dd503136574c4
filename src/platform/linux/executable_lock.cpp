#include "platform/executable_lock.h"

#include "platform/linux/unique_fd.h"
#include "platform/os_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <utility>

namespace tervak::platform {

namespace {

using linux_backend::UniqueFd;

Result<UniqueFd> open_for_lock(char const* path)
{
    UniqueFd descriptor(::open(path, O_RDONLY | O_CLOEXEC));
    if (!descriptor.valid())
        return failure(last_os_error_text());
    return descriptor;
}

// What flock answers on a file system that keeps no locks (some network and
// FUSE file systems); EWOULDBLOCK is a lock held, not one refused.
bool refuses_locks(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

std::expected<UniqueFd, LockFailure> locked(char const* path, int operation)
{
    auto descriptor = open_for_lock(path);
    if (!descriptor)
        return std::unexpected(LockFailure { .text = descriptor.error() });
    while (::flock(descriptor->get(), operation) != 0) {
        int const error = errno;
        if (error == EINTR)
            continue;
        return std::unexpected(
            LockFailure { .locks_unsupported = refuses_locks(error), .text = os_error_text(error) });
    }
    return std::move(*descriptor);
}

} // namespace

ExecutableLock::ExecutableLock(ExecutableLock&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

ExecutableLock& ExecutableLock::operator=(ExecutableLock&& other) noexcept
{
    if (this != &other) {
        UniqueFd const previous(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

ExecutableLock::~ExecutableLock() { UniqueFd const closed(m_descriptor); }

std::expected<ExecutableLock, LockFailure> ExecutableLock::hold_running_executable()
{
    // /proc/self/exe opens the file this process runs, not whatever now lies
    // at the path it was started from.
    auto descriptor = locked("/proc/self/exe", LOCK_SH);
    if (!descriptor)
        return std::unexpected(std::move(descriptor).error());
    return ExecutableLock(descriptor->release());
}

std::expected<ExecutableLock, LockFailure> ExecutableLock::try_exclusive(std::filesystem::path const& path)
{
    auto descriptor = locked(path.c_str(), LOCK_EX | LOCK_NB);
    if (!descriptor)
        return std::unexpected(std::move(descriptor).error());
    return ExecutableLock(descriptor->release());
}

} // namespace tervak::platform
