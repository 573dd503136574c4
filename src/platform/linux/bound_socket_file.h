#pragma once

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>

// Which file a Unix socket is bound at. The name a socket reports
// (getsockname) is only the text it was bound with: it stays the same once
// the file is removed or renamed and another socket is bound at that path,
// and it may name the folder through a descriptor of the process that bound
// it. The kernel keeps the file itself, and its socket diagnostics
// (sock_diag, UNIX_DIAG_VFS) answer its file system and inode: the one
// reliable way to tell that a socket is the one at a path.
namespace tervak::platform::linux_backend {

// A file as the kernel names it to its socket diagnostics: the device of its
// file system in the kernel's own encoding (major << 20 | minor), none where
// it is not known, and the lower 32 bits of its inode.
struct SocketFile {
    std::optional<std::uint32_t> device;
    std::uint32_t inode = 0;

    // The same inode, on the same device where both are known.
    bool is(SocketFile const& other) const
    {
        return inode == other.inode && (!device || !other.device || *device == *other.device);
    }
};

// The file the Unix socket `socket` is bound at; none when the system gives
// no account of its sockets (no netlink for this process, a kernel without
// the diagnostics of Unix sockets, or no answer for this one). Fails with
// the system's text when `socket` is no socket, and when the kernel answers
// that it is bound at no file (unbound, or in the abstract namespace).
Result<std::optional<SocketFile>> bound_file_of_socket(int socket);

// The socket file `name` in the folder open as `folder_fd` (never followed
// through a link), in the same terms. Its device is the one the file's mount
// shows, as the kernel's diagnostics name it; a file's own status may name
// another (overlayfs answers the layer below, btrfs a subvolume's), so it is
// not known where the mount cannot be looked up. Fails with the system's
// text, or when `name` is no socket.
Result<SocketFile> socket_file_in(int folder_fd, std::string const& name);

} // namespace tervak::platform::linux_backend
