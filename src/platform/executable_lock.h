#pragma once

#include "base/result.h"

#include <expected>
#include <filesystem>
#include <string>

namespace tervak::platform {

// Why a lock was not taken.
struct LockFailure {
    // The file system keeps no locks at all: whether a launcher runs from the
    // file must be learned some other way.
    bool locks_unsupported = false;
    std::string text; // "<message> (os error N)"
};

// A lock on a launcher executable. Windows refuses to move a running program;
// here every launcher process holds a shared lock on its own executable
// instead, and whoever wants to move one aside (the updater) must first take
// the lock exclusively. Dropping the object releases the lock.
class ExecutableLock {
public:
    ExecutableLock(ExecutableLock&& other) noexcept;
    ExecutableLock& operator=(ExecutableLock&& other) noexcept;
    ExecutableLock(ExecutableLock const&) = delete;
    ExecutableLock& operator=(ExecutableLock const&) = delete;
    ~ExecutableLock();

    // Takes the shared lock on the running process's own executable (the file
    // the process was started from, even when a path to it has moved since).
    // Waits while an updater holds the exclusive lock for its rename. The
    // descriptor is never inherited by a child. Fails with "<message> (os
    // error N)"; a file system that keeps no locks ("No locks available (os
    // error 37)" or the like) is said so in `locks_unsupported`.
    static std::expected<ExecutableLock, LockFailure> hold_running_executable();

    // Takes the exclusive lock on `path` without waiting. Fails with "<message>
    // (os error N)": a launcher that still runs from it gives "Resource
    // temporarily unavailable (os error 11)", a missing file "No such file or
    // directory (os error 2)"; a file system that keeps no locks is said so
    // in `locks_unsupported`.
    static std::expected<ExecutableLock, LockFailure> try_exclusive(std::filesystem::path const& path);

private:
    explicit ExecutableLock(int descriptor)
        : m_descriptor(descriptor)
    {
    }

    int m_descriptor = -1;
};

} // namespace tervak::platform
