#include "platform/file_system.h"

#include "platform/file_append.h"
#include "platform/linux/unique_fd.h"
#include "platform/os_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tervak::platform {

namespace {

using linux_backend::UniqueFd;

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

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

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
    std::vector<FolderEntry> entries;
    for (;;) {
        errno = 0;
        dirent const* entry = ::readdir(dir.get());
        if (entry == nullptr)
            break;
        std::string name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info { };
        if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return failure(last_os_error_text());
        entries.push_back(FolderEntry { std::move(name), file_type_of(info.st_mode) });
    }
    if (errno != 0)
        return failure(last_os_error_text());
    std::sort(entries.begin(), entries.end(),
        [](FolderEntry const& left, FolderEntry const& right) { return left.name < right.name; });
    return entries;
}

// Empties the folder open as `folder_fd`. Each subfolder is opened with
// O_NOFOLLOW relative to its parent, so a link swapped in meanwhile makes the
// open fail instead of leading out of the tree.
Result<void> remove_contents(int folder_fd)
{
    auto const entries = TRY(entries_of(folder_fd));
    for (auto const& entry : entries) {
        if (entry.type == FileType::directory) {
            UniqueFd const child(
                ::openat(folder_fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.valid())
                return failure(last_os_error_text());
            TRY(remove_contents(child.get()));
            TRY(os_result(::unlinkat(folder_fd, entry.name.c_str(), AT_REMOVEDIR)));
        } else {
            TRY(os_result(::unlinkat(folder_fd, entry.name.c_str(), 0)));
        }
    }
    return {};
}

// Makes the folder and its missing ancestors with `mode` (less the umask).
Result<void> make_folder_chain(std::filesystem::path const& folder, mode_t mode)
{
    if (folder.empty())
        return {};
    if (::mkdir(folder.c_str(), mode) == 0)
        return {};
    int error = errno;
    auto const parent = folder.parent_path();
    if (error == ENOENT && parent != folder) {
        TRY(make_folder_chain(parent, mode));
        if (::mkdir(folder.c_str(), mode) == 0)
            return {};
        error = errno;
    }
    // An existing folder is fine, whoever made it.
    struct stat info { };
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return {};
    return failure(os_error_text(error));
}

class SystemFileSystem final : public FileSystem {
public:
    Result<FileStatus> status(std::filesystem::path const& path, LinkHandling links) override
    {
        struct stat info { };
        int const result
            = links == LinkHandling::follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
        if (result != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                return FileStatus {};
            return failure(last_os_error_text());
        }
        return FileStatus { file_type_of(info.st_mode), static_cast<std::uint64_t>(info.st_size),
            (info.st_mode & S_IWUSR) == 0 };
    }

    Result<std::vector<FolderEntry>> list_folder(std::filesystem::path const& folder) override
    {
        UniqueFd const fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.valid())
            return failure(last_os_error_text());
        return entries_of(fd.get());
    }

    Result<void> create_directories(std::filesystem::path const& folder) override
    {
        return make_folder_chain(folder, 0777);
    }

    Result<void> create_private_directories(std::filesystem::path const& folder) override
    {
        return make_folder_chain(folder, 0700);
    }

    Result<std::string> read_file(std::filesystem::path const& path) override
    {
        UniqueFd const fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.valid())
            return failure(last_os_error_text());
        std::string content;
        // Room for the whole file at once: a large record (the manifest of a
        // game of many files) is then never copied while its text grows.
        struct stat info { };
        if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
            content.reserve(static_cast<std::size_t>(info.st_size));
        char buffer[65536];
        for (;;) {
            ssize_t const got = ::read(fd.get(), buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return failure(last_os_error_text());
            }
            if (got == 0)
                return content;
            content.append(buffer, static_cast<std::size_t>(got));
        }
    }

    Result<void> write_file(
        std::filesystem::path const& path, std::string_view bytes, Durability durability) override
    {
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!fd.valid())
            return failure(last_os_error_text());
        TRY(write_all(fd.get(), bytes));
        if (durability == Durability::synced)
            TRY(os_result(::fsync(fd.get())));
        // close reports late write errors of some file systems (NFS, quotas).
        return os_result(::close(fd.release()));
    }

    Result<void> write_file_in_pieces(
        std::filesystem::path const& path, FileContent const& content, Durability durability) override
    {
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!fd.valid())
            return failure(last_os_error_text());
        TRY(content([&](std::string_view piece) { return write_all(fd.get(), piece); }));
        if (durability == Durability::synced)
            TRY(os_result(::fsync(fd.get())));
        return os_result(::close(fd.release()));
    }

    Result<void> rename(std::filesystem::path const& from, std::filesystem::path const& to) override
    {
        return os_result(::rename(from.c_str(), to.c_str()));
    }

    Result<void> remove_file(std::filesystem::path const& path) override
    {
        return os_result(::unlink(path.c_str()));
    }

    Result<void> remove_folder(std::filesystem::path const& folder) override
    {
        return os_result(::rmdir(folder.c_str()));
    }

    Result<void> remove_tree(std::filesystem::path const& path) override
    {
        struct stat info { };
        TRY(os_result(::lstat(path.c_str(), &info)));
        if (!S_ISDIR(info.st_mode))
            return os_result(::unlink(path.c_str()));
        UniqueFd const fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid())
            return failure(last_os_error_text());
        TRY(remove_contents(fd.get()));
        return os_result(::rmdir(path.c_str()));
    }

    Result<void> hard_link(std::filesystem::path const& existing, std::filesystem::path const& link) override
    {
        return os_result(::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, link.c_str(), AT_SYMLINK_FOLLOW));
    }

    Result<void> copy_file(std::filesystem::path const& from, std::filesystem::path const& to) override
    {
        std::error_code error;
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
        if (error)
            return failure(os_error_text(error.value()));
        return {};
    }

    Result<void> sync_folder(std::filesystem::path const& folder) override
    {
        UniqueFd const fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.valid())
            return failure(last_os_error_text());
        return os_result(::fsync(fd.get()));
    }
};

} // namespace

FileSystem& system_file_system()
{
    static SystemFileSystem instance;
    return instance;
}

Result<void> append_to_file(std::filesystem::path const& path, std::string_view bytes)
{
    UniqueFd const fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.valid())
        return failure(last_os_error_text());
    // O_APPEND places each write at the end as a whole; write_all only goes
    // round again after a short write (a full disk, a signal).
    return write_all(fd.get(), bytes);
}

} // namespace tervak::platform
