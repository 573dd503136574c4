#pragma once

#include "base/result.h"
#include "platform/linux/unique_fd.h"

#include <filesystem>
#include <string>

#include <sys/un.h>

// Where the single-instance channel lives: the running launcher holds an
// exclusive lock on "<name>.lock" for as long as it owns the channel and
// listens on the socket "<name>.sock" beside it, both in a folder only this
// user can enter.
namespace tervak::platform::linux_backend {

// The channel's folder, open and checked, and its two names in it.
struct ChannelPlace {
    std::filesystem::path folder;
    UniqueFd folder_fd;
    std::string lock_name;
    std::string socket_name;
    sockaddr_un address {};

    // Fails with "Unable to prepare private folder <folder>: <cause>", or
    // when the socket's address cannot be formed.
    static Result<ChannelPlace> open(std::filesystem::path folder, std::string const& name);

    std::filesystem::path lock_path() const { return folder / lock_name; }
    std::filesystem::path socket_path() const { return folder / socket_name; }

    // The lock file, opened (never followed through a link). Fails with
    // "Unable to open <path>: <cause>".
    Result<UniqueFd> open_lock() const;

    // True when this process owns the channel now through `lock` (taking it
    // once more is harmless), false when another does. Fails with "Unable to
    // lock <path>: <cause>".
    Result<bool> take(int lock) const;

    // Listens on the socket, replacing one a crashed launcher left; only for
    // the holder of the lock. Fails with "Unable to listen on <path>: <cause>".
    Result<UniqueFd> listen() const;

    void remove_socket() const;

    // Whether `lock` and `listener`, handed to this process, are this
    // channel: the lock is the lock file itself and held through it (so the
    // one who handed it on owned the channel), the socket listens and is the
    // one bound at the channel's socket file, where later starts connect.
    // Fails with the reason they are not.
    Result<void> check_given(int lock, int listener) const;
};

} // namespace tervak::platform::linux_backend
