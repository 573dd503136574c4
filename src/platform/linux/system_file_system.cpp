/*
 * Carries out file operations with direct Linux system calls, where a call that fails comes back
 * as a Result with the system's error text. One shared object serves the callers of
 * system_file_system, and its only state is the user id that status reports are made with. Paths
 * are handed to the kernel as given, and a descriptor opened here is held by an owner, so an early
 * return closes it. Appending stands outside the class as a function of its own.
 */
#include "platform/file_system.h"

#include "platform/file_append.h"
#include "platform/linux/folder_descriptors.h"
#include "platform/linux/open_without_waiting.h"
#include "platform/linux/tree_removal.h"
#include "platform/linux/unique_fd.h"
#include "platform/linux/walked_file_system.h"
#include "platform/os_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tervak::platform {

namespace {

using linux_backend::entries_of;
using linux_backend::file_type_of;
using linux_backend::os_result;
using linux_backend::read_all;
using linux_backend::remove_contents;
using linux_backend::UniqueFd;
using linux_backend::write_all;

// Makes the folder and its missing ancestors with `mode` (less the umask).
Result<void> make_folder_chain(std::filesystem::path const& folder, mode_t mode)
{
    // Ends the recursion for a relative path: the parent of "a" is the empty path, which needs no
    // folder made.
    if (folder.empty())
        return {};
    // The folder itself is tried first, and its ancestors only after ENOENT. With only "a" there,
    // "a/b/c" fails, the recursion makes "a/b", and the second mkdir makes "c".
    if (::mkdir(folder.c_str(), mode) == 0)
        return {};
    // Kept at once, since the calls that follow may overwrite errno.
    int error = errno;
    auto const parent = folder.parent_path();
    // The root is its own parent, so the comparison keeps the recursion from going on for ever.
    if (error == ENOENT && parent != folder) {
        TRY(make_folder_chain(parent, mode));
        if (::mkdir(folder.c_str(), mode) == 0)
            return {};
        error = errno;
    }
    // An existing folder is fine, whoever made it.
    struct stat info { };
    // Follows links, so a link to a folder will do. If a plain file has the name, the answer is
    // the error of mkdir (EEXIST), not that of stat.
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
            // Nothing at the path is an answer, not a failure: a default FileStatus. ENOTDIR means
            // the same, as for "notes.txt/x" where "notes.txt" is a file. Other errors, such as a
            // folder that may not be searched, do fail.
            if (errno == ENOENT || errno == ENOTDIR)
                return FileStatus {};
            return failure(last_os_error_text());
        }
        return linux_backend::file_status_of(info, m_user);
    }

    Result<std::vector<FolderEntry>> list_folder(std::filesystem::path const& folder) override
    {
        // O_DIRECTORY refuses anything but a folder, while a link to a folder is followed here.
        // O_CLOEXEC keeps the descriptor from programs started meanwhile.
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
        // The mode goes to the missing ancestors too. Folders that already exist keep the mode
        // they have.
        return make_folder_chain(folder, 0700);
    }

    Result<std::string> read_file(std::filesystem::path const& path) override
    {
        auto const fd = linux_backend::open_without_waiting(AT_FDCWD, path.c_str(), 0);
        if (!fd)
            return failure(os_error_text(fd.error()));
        return read_all(fd->get());
    }

    Result<void> write_file(
        std::filesystem::path const& path, std::string_view bytes, Durability durability) override
    {
        // The whole content goes as a single piece, so both ways of writing share one path for
        // creating, writing and closing.
        return write_file_in_pieces(
            path, [&](WritePiece const& write_piece) { return write_piece(bytes); }, durability);
    }

    Result<void> write_file_in_pieces(
        std::filesystem::path const& path, FileContent const& content, Durability durability) override
    {
        auto file = linux_backend::create_file_anew(AT_FDCWD, path.c_str(), 0600);
        if (!file)
            return failure(os_error_text(file.error()));
        return write_and_close(std::move(*file), content, durability);
    }

    Result<void> rename(std::filesystem::path const& from, std::filesystem::path const& to) override
    {
        // Replaces an existing file at the target in one step. Source and target must lie on the
        // same file system, or the call fails with EXDEV.
        return os_result(::rename(from.c_str(), to.c_str()));
    }

    Result<void> remove_file(std::filesystem::path const& path) override
    {
        // Removes a link itself, never what it points to.
        return os_result(::unlink(path.c_str()));
    }

    Result<void> remove_folder(std::filesystem::path const& folder) override
    {
        return os_result(::rmdir(folder.c_str()));
    }

    Result<void> remove_tree(std::filesystem::path const& path) override
    {
        // Looked at without following links, so a link to a folder is unlinked and the folder
        // behind it keeps its contents. A path that does not exist is a failure here.
        struct stat info { };
        TRY(os_result(::lstat(path.c_str(), &info)));
        if (!S_ISDIR(info.st_mode))
            return os_result(::unlink(path.c_str()));
        // O_NOFOLLOW covers the time since lstat: if the folder has been replaced by a link, the
        // open fails instead of emptying the link's target.
        UniqueFd const fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid())
            return failure(last_os_error_text());
        // Empties the folder but leaves the folder itself, which rmdir can take only once nothing
        // is left in it.
        TRY(remove_contents(fd.get()));
        return os_result(::rmdir(path.c_str()));
    }

    Result<void> hard_link(std::filesystem::path const& existing, std::filesystem::path const& link) override
    {
        // With AT_SYMLINK_FOLLOW a symbolic link given as `existing` is resolved first, so the new
        // name belongs to the file and not to the link.
        return os_result(::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, link.c_str(), AT_SYMLINK_FOLLOW));
    }

    Result<void> copy_file(std::filesystem::path const& from, std::filesystem::path const& to) override
    {
        auto const input = linux_backend::open_without_waiting(AT_FDCWD, from.c_str(), 0);
        if (!input)
            return failure(os_error_text(input.error()));
        struct stat info { };
        // Asked of the open descriptor, so the mode belongs to the very file being read even if
        // the name is given to another meanwhile.
        TRY(os_result(::fstat(input->get(), &info)));
        // The mask drops the file type and keeps the permission and set-id bits: 0100755 becomes
        // 0755.
        auto output = linux_backend::create_file_anew(AT_FDCWD, to.c_str(), info.st_mode & 07777);
        if (!output)
            return failure(os_error_text(output.error()));
        // The contents go before the final fchmod, because writing to a file can clear its set-id
        // bits. The fchmod also undoes the umask: a 0666 source under umask 022 starts as 0644 and
        // ends as 0666.
        TRY(linux_backend::copy_contents(input->get(), output->get()));
        // The umask may have taken bits that the source has.
        TRY(os_result(::fchmod(output->get(), info.st_mode & 07777)));
        // Closed by hand so that an error reported only at the close fails the copy. The release
        // keeps the owner from closing the same number again.
        return os_result(::close(output->release()));
    }

    Result<void> sync_folder(std::filesystem::path const& folder) override
    {
        UniqueFd const fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.valid())
            return failure(last_os_error_text());
        // Makes names added, renamed or removed in the folder last through a crash; syncing a file
        // alone does not promise that for its entry.
        return os_result(::fsync(fd.get()));
    }

    Result<ReadableFile> open_for_reading(std::filesystem::path const& path) override
    {
        return ReadableFile::open(path);
    }

    Result<WritableFile> open_for_writing(std::filesystem::path const& path, WriteStart start) override
    {
        return WritableFile::open(path, start);
    }

    std::shared_ptr<FileSystem> walked_from(std::filesystem::path const& root) override
    {
        return linux_backend::walked_file_system(root, *this);
    }

private:
    // The launcher never changes its user: one question, not one a status.
    uid_t const m_user = ::geteuid();
};

} // namespace

FileSystem& system_file_system()
{
    // Built at the first call, which the language makes safe from several threads at once.
    static SystemFileSystem instance;
    return instance;
}

// If a later round of the write fails, the bytes already appended stay in the file.
Result<void> append_to_file(std::filesystem::path const& path, std::string_view bytes)
{
    auto const file = linux_backend::open_to_append_without_waiting(AT_FDCWD, path.c_str(), 0600);
    if (!file)
        return failure(os_error_text(file.error()));
    // O_APPEND places each write at the end as a whole; write_all only goes
    // round again after a short write (a full disk, a signal).
    return write_all(file->get(), bytes);
}

} // namespace tervak::platform
