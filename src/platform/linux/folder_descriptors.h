#pragma once

#include "base/result.h"
#include "platform/file_identity.h"
#include "platform/file_system.h"
#include "platform/linux/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// What the file systems of this backend do on open folder descriptors.
namespace tervak::platform::linux_backend {

FileType file_type_of(mode_t mode);

// What FileStatus tells of a file that stat described, `user` being the
// effective user id of the launcher (asked once by each file system, not at
// every status).
FileStatus file_status_of(struct stat const& info, uid_t user);

// Which file stat described.
FileIdentity file_identity_of(struct stat const& info);

// Success for 0, else the calling thread's error as "<message> (os error N)".
Result<void> os_result(int return_value);

// Reads the rest of the file open as `fd`.
Result<std::string> read_all(int fd);

// Fills `buffer` with the bytes at `offset` of the file open as `fd`, going
// round again after a short read; false when the file ends first or a read
// fails.
bool read_exactly(int fd, std::span<std::byte> buffer, off_t offset);

// Writes every byte, going round again after a short write.
Result<void> write_all(int fd, std::string_view bytes);

// The entries of the folder open as `folder_fd` without "." and "..", sorted
// by name, each typed without following a link.
Result<std::vector<FolderEntry>> entries_of(int folder_fd);

// Where a file lies among the mounted file systems. A bind mount of a folder
// of the same disk has the disk's device but a mount of its own, which only
// the mount id tells (0 where the kernel does not answer it, before 5.8).
struct MountPlace {
    std::uint64_t device = 0;
    std::uint64_t mount_id = 0;
    bool is_mount_root = false;

    // Whether `entry`, of `type`, lies on this mount and not mounted there.
    // A folder must be on this device too (a btrfs subvolume is another one);
    // a file's device is not compared, since overlayfs has answered the
    // device of the layer below for files.
    bool holds(MountPlace const& entry, FileType type) const;
};

// The MountPlace of `name` in the folder open as `folder_fd` (a link itself,
// never what it points to), or of the folder itself for an empty name.
Result<MountPlace> mount_place(int folder_fd, char const* name);

// Writes what `content` hands over into the new file open as `file`, flushes
// it to stable storage when asked, and closes it.
Result<void> write_and_close(UniqueFd file, FileSystem::FileContent const& content, Durability durability);

// Copies the rest of the file open as `from` into the file open as `to`.
Result<void> copy_contents(int from, int to);

} // namespace tervak::platform::linux_backend
