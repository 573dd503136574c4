#include "platform/linux/folder_descriptors.h"

#include "platform/linux/unique_fd.h"
#include "platform/os_error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tervak::platform::linux_backend {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The type that a listing gives an entry (links not followed), or none when
// the file system leaves it unknown.
std::optional<FileType> type_of_listed(unsigned char listed)
{
    switch (listed) {
    case DT_REG:
        return FileType::regular;
    case DT_DIR:
        return FileType::directory;
    case DT_LNK:
        return FileType::symlink;
    case DT_UNKNOWN:
        return std::nullopt;
    default:
        return FileType::other;
    }
}

} // namespace

FileType file_type_of(mode_t mode)
{
    if (S_ISREG(mode))
        return FileType::regular;
    if (S_ISDIR(mode))
        return FileType::directory;
    if (S_ISLNK(mode))
        return FileType::symlink;
    return FileType::other;
}

FileStatus file_status_of(struct stat const& info, uid_t user)
{
    return FileStatus { .type = file_type_of(info.st_mode),
        .size = static_cast<std::uint64_t>(info.st_size),
        .read_only = (info.st_mode & S_IWUSR) == 0,
        .owned_by_user = info.st_uid == user,
        .link_count = static_cast<std::uint64_t>(info.st_nlink) };
}

FileIdentity file_identity_of(struct stat const& info)
{
    return { static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino) };
}

Result<void> os_result(int return_value)
{
    if (return_value != 0)
        return failure(last_os_error_text());
    return {};
}

Result<void> write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t const written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return failure(last_os_error_text());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<void> write_and_close(UniqueFd file, FileSystem::FileContent const& content, Durability durability)
{
    TRY(content([&](std::string_view piece) { return write_all(file.get(), piece); }));
    if (durability == Durability::synced)
        TRY(os_result(::fsync(file.get())));
    // close reports late write errors of some file systems (NFS, quotas).
    return os_result(::close(file.release()));
}

namespace {

// Hands every block of the rest of the file open as `fd` to `take`.
template<class TakeBlock>
Result<void> read_blocks(int fd, TakeBlock const& take)
{
    std::array<char, 65536> buffer {};
    for (;;) {
        ssize_t const got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failure(last_os_error_text());
        }
        if (got == 0)
            return {};
        TRY(take(std::string_view(buffer.data(), static_cast<std::size_t>(got))));
    }
}

} // namespace

Result<std::string> read_all(int fd)
{
    std::string content;
    // Room for the whole file at once: a large record (the manifest of a
    // game of many files) is then never copied while its text grows.
    struct stat info { };
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        content.reserve(static_cast<std::size_t>(info.st_size));
    TRY(read_blocks(fd, [&](std::string_view block) -> Result<void> {
        content.append(block);
        return {};
    }));
    return content;
}

bool read_exactly(int fd, std::span<std::byte> buffer, off_t offset)
{
    std::size_t done = 0;
    while (done < buffer.size()) {
        ssize_t const got
            = ::pread(fd, buffer.data() + done, buffer.size() - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// The names in an open folder, read before anything is removed from it.
Result<std::vector<FolderEntry>> entries_of(int folder_fd)
{
    int const listing_fd = ::dup(folder_fd);
    if (listing_fd < 0)
        return failure(last_os_error_text());
    DirHandle dir(::fdopendir(listing_fd));
    if (!dir) {
        int const error = errno;
        ::close(listing_fd);
        return failure(os_error_text(error));
    }
    // A duplicate shares the read position of its folder: a folder listed
    // before is read from its start again.
    ::rewinddir(dir.get());
    std::vector<FolderEntry> entries;
    for (;;) {
        errno = 0;
        dirent const* entry = ::readdir(dir.get());
        if (entry == nullptr)
            break;
        std::string name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // The listing itself names the type on most file systems; a folder
        // of a removed tree's hundred thousand files is then one look, not
        // one more a file.
        auto type = type_of_listed(entry->d_type);
        if (!type) {
            struct stat info { };
            if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                return failure(last_os_error_text());
            type = file_type_of(info.st_mode);
        }
        entries.push_back(FolderEntry { std::move(name), *type });
    }
    if (errno != 0)
        return failure(last_os_error_text());
    std::sort(entries.begin(), entries.end(),
        [](FolderEntry const& left, FolderEntry const& right) { return left.name < right.name; });
    return entries;
}

Result<MountPlace> mount_place(int folder_fd, char const* name)
{
    int const flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name == '\0' ? AT_EMPTY_PATH : 0);
    struct statx info { };
    if (::statx(folder_fd, name, flags, STATX_TYPE | STATX_INO | STATX_MNT_ID, &info) != 0)
        return failure(last_os_error_text());
    bool const root_known = (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
    return MountPlace {
        .device = makedev(info.stx_dev_major, info.stx_dev_minor),
        .mount_id = (info.stx_mask & STATX_MNT_ID) != 0 ? info.stx_mnt_id : 0,
        .is_mount_root = root_known && (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0,
    };
}

bool MountPlace::holds(MountPlace const& entry, FileType type) const
{
    if (entry.is_mount_root)
        return false;
    if (entry.mount_id != 0 && mount_id != 0 && entry.mount_id != mount_id)
        return false;
    return type != FileType::directory || entry.device == device;
}

Result<void> copy_contents(int from, int to)
{
    return read_blocks(from, [to](std::string_view block) { return write_all(to, block); });
}

} // namespace tervak::platform::linux_backend
