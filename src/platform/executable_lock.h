#pragma once

#include "base/result.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace tervak::platform {

// Why a lock was not taken.
struct LockFailure {
    // No lock can be kept at all (the file system of the lock's folder keeps
    // none, or there is no private folder for it): whether a launcher runs
    // from the file must be learned some other way.
    bool locks_unsupported = false;
    std::string text; // "<message> (os error N)"
};

// A lock on a launcher executable. Windows refuses to move a running program;
// here every launcher process holds a shared lock that names its own
// executable instead, and whoever wants to move one aside (the updater) must
// first take the lock exclusively. The lock is a file in the player's private
// folder, named by the executable's device and inode: every name of the file
// leads to the same lock, a new file renamed over the name to another, and no
// other user can open it (a lock on the executable itself could be taken by
// anyone who can read the file). Dropping the object releases the lock.
class ExecutableLock {
public:
    ExecutableLock(ExecutableLock&& other) noexcept;
    ExecutableLock& operator=(ExecutableLock&& other) noexcept;
    ExecutableLock(ExecutableLock const&) = delete;
    ExecutableLock& operator=(ExecutableLock const&) = delete;
    ~ExecutableLock();

    // Takes the shared lock on the running process's own executable (the file
    // the process was started from, even when a path to it has moved since).
    // Waits at most `patience` while an updater holds the exclusive lock for
    // its rename, then fails with "Resource temporarily unavailable (os error
    // 11)". The descriptor is never inherited by a child. Fails with
    // "<message> (os error N)"; where no lock can be kept ("No locks available
    // (os error 37)", or the private folder's own failure text) it says so in
    // `locks_unsupported`.
    static std::expected<ExecutableLock, LockFailure> hold_running_executable(
        std::chrono::milliseconds patience);

    // Takes the exclusive lock on the executable at `path` without waiting.
    // Fails with "<message> (os error N)": a launcher that still runs from it
    // gives "Resource temporarily unavailable (os error 11)", a missing file
    // "No such file or directory (os error 2)"; where no lock can be kept it
    // says so in `locks_unsupported`.
    static std::expected<ExecutableLock, LockFailure> try_exclusive(std::filesystem::path const& path);

private:
    explicit ExecutableLock(int descriptor)
        : m_descriptor(descriptor)
    {
    }

    int m_descriptor = -1;
};

} // namespace tervak::platform
