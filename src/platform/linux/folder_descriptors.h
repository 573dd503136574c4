#pragma once

#include "base/result.h"
#include "platform/file_system.h"
#include "platform/linux/unique_fd.h"

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// What the file systems of this backend do on open folder descriptors.
namespace tervak::platform::linux_backend {

FileType file_type_of(mode_t mode);

// What FileStatus tells of a file that stat described.
FileStatus file_status_of(struct stat const& info);

// Success for 0, else the calling thread's error as "<message> (os error N)".
Result<void> os_result(int return_value);

// Reads the rest of the file open as `fd`.
Result<std::string> read_all(int fd);

// Writes every byte, going round again after a short write.
Result<void> write_all(int fd, std::string_view bytes);

// The entries of the folder open as `folder_fd` without "." and "..", sorted
// by name, each typed without following a link.
Result<std::vector<FolderEntry>> entries_of(int folder_fd);

// Empties the folder open as `folder_fd`. Each subfolder is opened with
// O_NOFOLLOW relative to its parent, so a link swapped in meanwhile makes the
// open fail instead of leading out of the tree.
Result<void> remove_contents(int folder_fd);

// Writes what `content` hands over into the new file open as `file`, flushes
// it to stable storage when asked, and closes it.
Result<void> write_and_close(UniqueFd file, FileSystem::FileContent const& content, Durability durability);

// Copies the rest of the file open as `from` into the file open as `to`.
Result<void> copy_contents(int from, int to);

} // namespace tervak::platform::linux_backend
