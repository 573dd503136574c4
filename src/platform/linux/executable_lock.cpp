#include "platform/executable_lock.h"

#include "platform/file_identity.h"
#include "platform/linux/unique_fd.h"
#include "platform/os_error.h"
#include "platform/user_folders.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <utility>

namespace tervak::platform {

namespace {

using linux_backend::UniqueFd;
using Clock = std::chrono::steady_clock;

constexpr auto retry_pause = std::chrono::milliseconds(20);

// What flock answers on a file system that keeps no locks (some network and
// FUSE file systems); EWOULDBLOCK is a lock held, not one refused.
bool refuses_locks(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// The lock file of the executable at `executable` (links followed), made
// when it is missing: the same for every process of the player's that names
// the same file.
std::expected<UniqueFd, LockFailure> open_lock_of(std::filesystem::path const& executable)
{
    auto const identity = file_identity(executable);
    if (!identity)
        return std::unexpected(LockFailure { .text = identity.error() });
    auto const folder = private_temporary_dir();
    if (!folder)
        return std::unexpected(LockFailure { .locks_unsupported = true, .text = folder.error() });
    auto const name
        = "launcher-" + std::to_string(identity->device) + "-" + std::to_string(identity->inode) + ".lock";
    UniqueFd lock(::open((*folder / name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.valid())
        return std::unexpected(LockFailure { .text = last_os_error_text() });
    return lock;
}

std::expected<UniqueFd, LockFailure> locked(
    std::filesystem::path const& executable, int operation, Clock::duration patience)
{
    auto lock = open_lock_of(executable);
    if (!lock)
        return std::unexpected(std::move(lock).error());
    auto const deadline = Clock::now() + patience;
    while (::flock(lock->get(), operation | LOCK_NB) != 0) {
        int const error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK || Clock::now() >= deadline)
            return std::unexpected(
                LockFailure { .locks_unsupported = refuses_locks(error), .text = os_error_text(error) });
        std::this_thread::sleep_for(retry_pause);
    }
    return std::move(*lock);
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

std::expected<ExecutableLock, LockFailure> ExecutableLock::hold_running_executable(
    std::chrono::milliseconds patience)
{
    // /proc/self/exe names the file this process runs, not whatever now lies
    // at the path it was started from.
    auto lock = locked("/proc/self/exe", LOCK_SH, patience);
    if (!lock)
        return std::unexpected(std::move(lock).error());
    return ExecutableLock(lock->release());
}

std::expected<ExecutableLock, LockFailure> ExecutableLock::try_exclusive(std::filesystem::path const& path)
{
    auto lock = locked(path, LOCK_EX, Clock::duration::zero());
    if (!lock)
        return std::unexpected(std::move(lock).error());
    return ExecutableLock(lock->release());
}

} // namespace tervak::platform
