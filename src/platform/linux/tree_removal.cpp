#include "platform/linux/tree_removal.h"

#include "platform/file_identity.h"
#include "platform/linux/folder_descriptors.h"
#include "platform/linux/unique_fd.h"
#include "platform/os_error.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tervak::platform::linux_backend {

namespace {

// One folder on the way down from the emptied one.
struct Level {
    std::string name; // in the folder above; empty for the emptied folder
    FileIdentity identity;
    std::vector<FolderEntry> entries;
    std::size_t next = 0; // the first entry not looked at yet
    bool keeps_something = false; // a mount or an entry that could not go
};

// The walk down the tree holds the descriptor of the folder it is in and no
// other: the emptied folder's is the caller's, and a subfolder's is closed
// when the walk goes down into another or back up. So no depth runs out of
// descriptors. Going back up opens "..", which must be the very folder the
// walk came from (the device and inode it had when it was entered): a folder
// moved elsewhere meanwhile has another "..", and the walk ends there rather
// than go on outside the tree. As with a descriptor held for each level, what
// the walk removes is what lay in a folder it entered.
class Emptying {
public:
    Emptying(int top, MountPlace file_system, EmptyingRules rules)
        : m_top(top)
        , m_file_system(file_system)
        , m_rules(rules)
    {
    }

    Result<EmptiedFolder> run()
    {
        struct stat info { };
        TRY(os_result(::fstat(m_top, &info)));
        open_if_own(m_top, info);
        m_levels.push_back(
            Level { .name = {}, .identity = file_identity_of(info), .entries = TRY(entries_of(m_top)) });
        for (;;) {
            auto& level = m_levels.back();
            if (level.next < level.entries.size()) {
                // A copy: entering a folder adds a level, which may move this one.
                auto const entry = level.entries[level.next++];
                TRY(take(entry));
            } else if (m_levels.size() > 1) {
                TRY(go_up());
            } else {
                return std::move(m_emptied);
            }
        }
    }

private:
    int current() const { return m_levels.size() == 1 ? m_top : m_current.get(); }

    std::filesystem::path below(std::string const& name) const
    {
        std::filesystem::path path;
        for (std::size_t index = 1; index < m_levels.size(); ++index)
            path /= m_levels[index].name;
        return path / name;
    }

    // A failure ends the emptying, or is noted and keeps the folders on the way.
    Result<void> keep(std::string const& name, std::string cause)
    {
        if (m_rules.on_failure == OnFailure::stop)
            return failure(std::move(cause));
        m_emptied.unremoved.push_back(UnremovedEntry { below(name), std::move(cause) });
        m_levels.back().keeps_something = true;
        return {};
    }

    void leave_mount(std::string const& name)
    {
        m_emptied.left_mounts.push_back(below(name));
        m_levels.back().keeps_something = true;
    }

    // Through the descriptor's entry in /proc, which a descriptor opened only
    // to look at the folder (O_PATH) allows; its name may lead elsewhere by
    // now. A failure is passed over: the emptying then names what stays.
    void open_if_own(int folder_fd, struct stat const& info) const
    {
        if (m_rules.own_folders != OwnFolders::opened || info.st_uid != ::geteuid()
            || (info.st_mode & S_IRWXU) == S_IRWXU)
            return;
        auto const through_descriptor = "/proc/self/fd/" + std::to_string(folder_fd);
        (void)::chmod(through_descriptor.c_str(), (info.st_mode & 07777) | S_IRWXU);
    }

    Result<void> take(FolderEntry const& entry)
    {
        auto const& name = entry.name;
        if (m_levels.size() == 1 && !m_rules.passed_over.empty() && name == m_rules.passed_over)
            return {};
        auto const place = mount_place(current(), name.c_str());
        if (!place)
            return keep(name, place.error());
        if (!m_file_system.holds(*place, entry.type)) {
            leave_mount(name);
            return {};
        }
        // A file's own mode does not keep it: only its folder's does.
        if (entry.type != FileType::directory) {
            if (::unlinkat(current(), name.c_str(), 0) == 0 || errno == ENOENT)
                return {};
            return keep(name, last_os_error_text());
        }
        return enter(name);
    }

    Result<void> enter(std::string const& name)
    {
        UniqueFd const held(::openat(current(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!held.valid())
            return errno == ENOENT ? Result<void>() : keep(name, last_os_error_text());
        // Looked at again through the descriptor: something mounted over the
        // name since the first look is not entered either.
        auto const place = mount_place(held.get(), "");
        if (!place)
            return keep(name, place.error());
        if (!m_file_system.holds(*place, FileType::directory)) {
            leave_mount(name);
            return {};
        }
        struct stat info { };
        if (::fstat(held.get(), &info) != 0)
            return keep(name, last_os_error_text());
        open_if_own(held.get(), info);
        UniqueFd folder(::openat(held.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder.valid())
            return keep(name, last_os_error_text());
        auto entries = entries_of(folder.get());
        if (!entries)
            return keep(name, entries.error());
        m_levels.push_back(
            Level { .name = name, .identity = file_identity_of(info), .entries = std::move(*entries) });
        m_current = std::move(folder);
        return {};
    }

    // Back in the folder above the one just emptied, which goes unless it
    // keeps something.
    Result<void> go_up()
    {
        Level const done = std::move(m_levels.back());
        m_levels.pop_back();
        if (m_levels.size() == 1) {
            m_current.reset();
        } else {
            UniqueFd above(::openat(m_current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            struct stat info { };
            if (!above.valid() || ::fstat(above.get(), &info) != 0)
                return failure(last_os_error_text());
            if (file_identity_of(info) != m_levels.back().identity)
                return failure(below(done.name).string() + " was moved while it was being removed");
            m_current = std::move(above);
        }
        if (done.keeps_something) {
            m_levels.back().keeps_something = true;
            return {};
        }
        if (::unlinkat(current(), done.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
            return {};
        return keep(done.name, last_os_error_text());
    }

    int const m_top;
    MountPlace const m_file_system;
    EmptyingRules const m_rules;
    UniqueFd m_current; // the folder the walk is in, below the emptied one
    std::vector<Level> m_levels;
    EmptiedFolder m_emptied;
};

} // namespace

Result<EmptiedFolder> empty_folder(int folder_fd, EmptyingRules const& rules)
{
    auto file_system = TRY(mount_place(folder_fd, ""));
    // The folder may be a mount point itself: what it holds is then on that mount.
    file_system.is_mount_root = false;
    return Emptying(folder_fd, file_system, rules).run();
}

Result<void> remove_contents(int folder_fd)
{
    auto const emptied = TRY(empty_folder(folder_fd, {}));
    if (!emptied.left_mounts.empty())
        return failure(os_error_text(EBUSY));
    return {};
}

} // namespace tervak::platform::linux_backend
