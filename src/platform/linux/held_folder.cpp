/*
 * Holds a folder and its parent open, so that checks and removal act on the folder that was
 * opened, whatever its path names later. Opening also records the folder's device and inode.
 * Removal empties the folder through its descriptor, then deletes the file named as last, then
 * takes the folder's name out of the parent. An entry that could not be removed stops it before
 * the last file, and a mount left inside stops it before the folder itself.
 */
#include "platform/held_folder.h"

#include "platform/linux/folder_descriptors.h"
#include "platform/linux/tree_removal.h"
#include "platform/linux/unique_fd.h"
#include "platform/os_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tervak::platform {

using linux_backend::file_identity_of;
using linux_backend::mount_place;
using linux_backend::os_result;
using linux_backend::UniqueFd;

struct HeldFolder::Descriptors {
    UniqueFd parent;
    UniqueFd folder;
    std::string name;
};

namespace {

constexpr int folder_open_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

} // namespace

HeldFolder::HeldFolder(
    std::filesystem::path path, std::unique_ptr<Descriptors> descriptors, FileIdentity identity)
    : m_path(std::move(path))
    , m_descriptors(std::move(descriptors))
    , m_identity(identity)
{
}

// Defaulted here, where Descriptors is complete, since its unique_ptr must be able to delete it. A
// moved-from object has no descriptors, so it must not be asked to check or remove anything.
HeldFolder::HeldFolder(HeldFolder&& other) noexcept = default;
HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept = default;
HeldFolder::~HeldFolder() = default;

Result<std::optional<HeldFolder>> HeldFolder::open(std::filesystem::path const& folder)
{
    // A trailing slash leaves no filename: "/a/b/" becomes "/a/b", named "b".
    auto path = folder.has_filename() ? folder : folder.parent_path();
    auto name = path.filename().string();
    // Removal needs a real name inside the parent, which "/", "." and ".." do not give.
    if (name.empty() || name == "." || name == "..")
        return failure(os_error_text(EINVAL));
    auto descriptors = std::make_unique<Descriptors>();
    auto const parent = path.parent_path();
    descriptors->parent = UniqueFd(::open(parent.empty() ? "." : parent.c_str(), folder_open_flags));
    // A link under this name makes the open fail instead of leading to its target.
    if (descriptors->parent.valid())
        descriptors->folder
            = UniqueFd(::openat(descriptors->parent.get(), name.c_str(), folder_open_flags | O_NOFOLLOW));
    // A missing parent ends here too, as the folder is then never tried: ENOENT from either open
    // means no folder, not a failure.
    if (!descriptors->folder.valid()) {
        if (errno == ENOENT)
            return std::optional<HeldFolder>();
        return failure(last_os_error_text());
    }
    struct stat info { };
    TRY(os_result(::fstat(descriptors->folder.get(), &info)));
    descriptors->name = std::move(name);
    return std::optional<HeldFolder>(
        HeldFolder(std::move(path), std::move(descriptors), file_identity_of(info)));
}

// A link to a regular file does not count, and a failed lookup answers false.
bool HeldFolder::holds_regular_file(std::string const& name) const
{
    struct stat info { };
    return ::fstatat(m_descriptors->folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(info.st_mode);
}

Result<FolderRemoval> HeldFolder::remove(std::string const& last)
{
    int const folder = m_descriptors->folder.get();
    int const parent = m_descriptors->parent.get();
    auto const emptied = TRY(linux_backend::empty_folder(folder,
        { .on_failure = linux_backend::OnFailure::carry_on,
            .own_folders = linux_backend::OwnFolders::opened,
            .passed_over = last }));
    FolderRemoval removal;
    // The emptying names entries relative to the folder, so the folder's path goes in front.
    for (auto const& below : emptied.left_mounts)
        removal.left_mounts.push_back(m_path / below);
    for (auto const& entry : emptied.unremoved)
        removal.unremoved.push_back(UnremovedEntry { m_path / entry.below, entry.cause });
    if (!removal.unremoved.empty()) {
        struct stat kept { };
        // Reported as kept only if it is still there.
        if (!last.empty() && ::fstatat(folder, last.c_str(), &kept, AT_SYMLINK_NOFOLLOW) == 0)
            removal.kept_for_last = m_path / last;
        return removal;
    }
    // Already gone counts as removed.
    if (!last.empty() && ::unlinkat(folder, last.c_str(), 0) != 0 && errno != ENOENT) {
        removal.unremoved.push_back(UnremovedEntry { m_path / last, last_os_error_text() });
        return removal;
    }
    // A mount left inside keeps the folder from being empty, so removing it could only fail.
    if (!removal.left_mounts.empty())
        return removal;
    // A folder that is a mount point itself cannot go: its mount holds it.
    if (!TRY(mount_place(parent, "")).holds(TRY(mount_place(folder, "")), FileType::directory)) {
        removal.left_mounts.push_back(m_path);
        return removal;
    }
    // Another folder given this name meanwhile is not this one's to remove;
    // this one, emptied, stays wherever it was moved.
    char const* name = m_descriptors->name.c_str();
    struct stat now { };
    if (::fstatat(parent, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && file_identity_of(now) == m_identity)
        TRY(os_result(::unlinkat(parent, name, AT_REMOVEDIR)));
    return removal;
}

} // namespace tervak::platform
