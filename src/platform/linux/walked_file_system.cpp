#include "platform/linux/walked_file_system.h"

#include "platform/linux/folder_descriptors.h"
#include "platform/linux/open_without_waiting.h"
#include "platform/linux/tree_removal.h"
#include "platform/linux/unique_fd.h"
#include "platform/os_error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <expected>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace tervak::platform::linux_backend {

namespace {

using Folder = std::shared_ptr<UniqueFd const>;

// Every kept folder holds a descriptor, and a process may have as few as
// 1024 of them in all (the usual soft limit), shared with the downloads'
// files and connections. Past this many the kept folders are let go and
// opened again as they are needed: the files of a game come folder by
// folder, so that is seldom.
constexpr std::size_t kept_folder_limit = 128;

constexpr int folder_open_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// `kind` is "папка" for a folder on the way, "файл" for the name itself.
std::string link_text(std::string_view kind, std::filesystem::path const& path)
{
    return std::string(kind) + " " + path.string() + " является символической ссылкой (os error "
        + std::to_string(ELOOP) + ")";
}

std::string mount_text(std::filesystem::path const& path)
{
    return "папка " + path.string() + " является точкой подключения диска (os error " + std::to_string(EXDEV)
        + ")";
}

// A file outside the root, opened to be read without waiting.
Result<UniqueFd> open_outside(std::filesystem::path const& path)
{
    auto file = open_without_waiting(AT_FDCWD, path.c_str(), 0);
    if (!file)
        return failure(os_error_text(file.error()));
    return std::move(*file);
}

// Why a walk stopped: the error code tells a missing folder from a refusal.
struct WalkFailure {
    int code;
    std::string text;
};

// Where a path below the root lies: the names of the folders from the root
// down to the one that holds it, and its own name (empty for the root).
struct Place {
    std::vector<std::string> folders;
    std::string name;

    bool is_root() const { return name.empty(); }
};

std::string key_of(std::span<std::string const> names)
{
    std::string key;
    for (auto const& name : names) {
        if (!key.empty())
            key.push_back('/');
        key += name;
    }
    return key;
}

// The names of a path, without the empty and "." pieces that change nothing.
std::vector<std::string> names_of(std::filesystem::path const& path)
{
    std::vector<std::string> names;
    for (auto const& piece : path) {
        auto text = piece.string();
        if (text.empty() || text == ".")
            continue;
        names.push_back(std::move(text));
    }
    return names;
}

int open_folder_at(int parent, std::string const& name)
{
    int fd = -1;
    do
        fd = ::openat(parent, name.c_str(), folder_open_flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool is_link_at(int parent, std::string const& name)
{
    struct stat info { };
    return ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// Whether the folder `name` in the folder open as `parent` lies on another
// file system than `parent`.
Result<bool> is_mounted_at(int parent, std::string const& name)
{
    auto const parent_place = TRY(mount_place(parent, ""));
    return !parent_place.holds(TRY(mount_place(parent, name.c_str())), FileType::directory);
}

// Whether a missing folder on the way means that the path is not there.
bool is_absence(int code) { return code == ENOENT || code == ENOTDIR; }

enum class Missing { fail, make };

class WalkedFileSystem final : public FileSystem {
public:
    WalkedFileSystem(std::filesystem::path root, FileSystem& outside)
        : m_root(std::move(root))
        , m_root_names(names_of(m_root))
        , m_outside(outside)
    {
    }

    Result<FileStatus> status(std::filesystem::path const& path, LinkHandling links) override
    {
        auto const place = TRY(locate(path));
        if (!place || place->is_root())
            return m_outside.status(path, links);
        auto const folder = open_folder(place->folders, Missing::fail);
        if (!folder)
            return is_absence(folder.error().code) ? Result<FileStatus>(FileStatus {})
                                                   : failure(folder.error().text);
        struct stat info { };
        int const flags = links == LinkHandling::follow ? 0 : AT_SYMLINK_NOFOLLOW;
        if (::fstatat((*folder)->get(), place->name.c_str(), &info, flags) != 0) {
            if (is_absence(errno))
                return FileStatus {};
            return failure(last_os_error_text());
        }
        auto status = linux_backend::file_status_of(info, m_user);
        if (links == LinkHandling::no_follow && status.type == FileType::directory)
            status.mount_point = TRY(is_mounted_at((*folder)->get(), place->name));
        return status;
    }

    Result<std::vector<FolderEntry>> list_folder(std::filesystem::path const& folder) override
    {
        auto const place = TRY(locate(folder));
        if (!place)
            return m_outside.list_folder(folder);
        auto const opened = TRY(open_folder_or_text(whole(*place), Missing::fail));
        return entries_of(opened->get());
    }

    Result<void> create_directories(std::filesystem::path const& folder) override
    {
        auto const place = TRY(locate(folder));
        if (!place)
            return m_outside.create_directories(folder);
        TRY(open_folder_or_text(whole(*place), Missing::make));
        return {};
    }

    Result<void> create_private_directories(std::filesystem::path const& folder) override
    {
        return m_outside.create_private_directories(folder);
    }

    Result<std::string> read_file(std::filesystem::path const& path) override
    {
        auto const place = TRY(locate(path));
        if (!place || place->is_root())
            return m_outside.read_file(path);
        auto const file = TRY(open_file_below(*place));
        return read_all(file.get());
    }

    Result<void> write_file(
        std::filesystem::path const& path, std::string_view bytes, Durability durability) override
    {
        return write_file_in_pieces(
            path, [&](WritePiece const& write_piece) { return write_piece(bytes); }, durability);
    }

    Result<void> write_file_in_pieces(
        std::filesystem::path const& path, FileContent const& content, Durability durability) override
    {
        auto const place = TRY(locate(path));
        if (!place || place->is_root())
            return m_outside.write_file_in_pieces(path, content, durability);
        auto const folder = TRY(open_folder_or_text(place->folders, Missing::fail));
        return write_and_close(
            UniqueFd(TRY(create_new_file(folder->get(), place->name, 0600))), content, durability);
    }

    Result<void> rename(std::filesystem::path const& from, std::filesystem::path const& to) override
    {
        auto const source = TRY(locate(from));
        auto const destination = TRY(locate(to));
        if (!source || !destination || source->is_root() || destination->is_root()) {
            forget_all_folders();
            return m_outside.rename(from, to);
        }
        auto const source_folder = TRY(open_folder_or_text(source->folders, Missing::fail));
        auto const destination_folder = TRY(open_folder_or_text(destination->folders, Missing::fail));
        TRY(os_result(::renameat(source_folder->get(), source->name.c_str(), destination_folder->get(),
            destination->name.c_str())));
        forget_folders_under(whole(*source));
        forget_folders_under(whole(*destination));
        return {};
    }

    Result<void> remove_file(std::filesystem::path const& path) override
    {
        auto const place = TRY(locate(path));
        if (!place || place->is_root())
            return m_outside.remove_file(path);
        auto const folder = TRY(open_folder_or_text(place->folders, Missing::fail));
        return os_result(::unlinkat(folder->get(), place->name.c_str(), 0));
    }

    Result<void> remove_folder(std::filesystem::path const& folder) override
    {
        auto const place = TRY(locate(folder));
        if (!place || place->is_root()) {
            forget_all_folders();
            return m_outside.remove_folder(folder);
        }
        auto const parent = TRY(open_folder_or_text(place->folders, Missing::fail));
        TRY(os_result(::unlinkat(parent->get(), place->name.c_str(), AT_REMOVEDIR)));
        forget_folders_under(whole(*place));
        return {};
    }

    Result<void> remove_tree(std::filesystem::path const& path) override
    {
        auto const place = TRY(locate(path));
        if (!place || place->is_root()) {
            forget_all_folders();
            return m_outside.remove_tree(path);
        }
        auto const parent = TRY(open_folder_or_text(place->folders, Missing::fail));
        char const* name = place->name.c_str();
        struct stat info { };
        TRY(os_result(::fstatat(parent->get(), name, &info, AT_SYMLINK_NOFOLLOW)));
        if (!S_ISDIR(info.st_mode))
            return os_result(::unlinkat(parent->get(), name, 0));
        forget_folders_under(whole(*place));
        UniqueFd const folder(open_folder_at(parent->get(), place->name));
        if (!folder.valid())
            return failure(last_os_error_text());
        TRY(check_on_root_file_system(folder.get()));
        TRY(remove_contents(folder.get()));
        return os_result(::unlinkat(parent->get(), name, AT_REMOVEDIR));
    }

    Result<void> hard_link(std::filesystem::path const& existing, std::filesystem::path const& link) override
    {
        auto const source = TRY(locate(existing));
        auto const destination = TRY(locate(link));
        if (!destination || destination->is_root())
            return m_outside.hard_link(existing, link);
        auto const folder = TRY(open_folder_or_text(destination->folders, Missing::fail));
        char const* name = destination->name.c_str();
        if (!source || source->is_root())
            return os_result(::linkat(AT_FDCWD, existing.c_str(), folder->get(), name, AT_SYMLINK_FOLLOW));
        // The file that was looked at is the one linked: the name is opened
        // without following a link and the link made to what was opened.
        auto const file = TRY(open_below(*source, O_PATH));
        auto const through_process = "/proc/self/fd/" + std::to_string(file.get());
        if (::linkat(AT_FDCWD, through_process.c_str(), folder->get(), name, AT_SYMLINK_FOLLOW) == 0)
            return {};
        if (errno != ENOENT)
            return failure(last_os_error_text());
        // Without /proc the name is linked itself; it was a regular file a
        // moment ago and a link put there since is linked as a link, never
        // followed.
        auto const source_folder = TRY(open_folder_or_text(source->folders, Missing::fail));
        return os_result(::linkat(source_folder->get(), source->name.c_str(), folder->get(), name, 0));
    }

    Result<void> copy_file(std::filesystem::path const& from, std::filesystem::path const& to) override
    {
        auto const source = TRY(locate(from));
        auto const destination = TRY(locate(to));
        if (!destination || destination->is_root())
            return m_outside.copy_file(from, to);
        UniqueFd const input
            = source && !source->is_root() ? TRY(open_file_below(*source)) : TRY(open_outside(from));
        struct stat info { };
        TRY(os_result(::fstat(input.get(), &info)));
        auto const folder = TRY(open_folder_or_text(destination->folders, Missing::fail));
        UniqueFd output(TRY(create_new_file(folder->get(), destination->name, info.st_mode & 07777)));
        TRY(copy_contents(input.get(), output.get()));
        return os_result(::close(output.release()));
    }

    Result<void> sync_folder(std::filesystem::path const& folder) override
    {
        auto const place = TRY(locate(folder));
        if (!place)
            return m_outside.sync_folder(folder);
        auto const opened = TRY(open_folder_or_text(whole(*place), Missing::fail));
        return os_result(::fsync(opened->get()));
    }

    Result<ReadableFile> open_for_reading(std::filesystem::path const& path) override
    {
        auto const place = TRY(locate(path));
        if (!place || place->is_root())
            return m_outside.open_for_reading(path);
        auto const folder = TRY(open_folder_or_text(place->folders, Missing::fail));
        return ReadableFile::open_in(folder->get(), place->name);
    }

    Result<WritableFile> open_for_writing(std::filesystem::path const& path, WriteStart start) override
    {
        auto const place = TRY(locate(path));
        if (!place || place->is_root())
            return m_outside.open_for_writing(path, start);
        auto const folder = TRY(open_folder_or_text(place->folders, Missing::fail));
        return WritableFile::open_in(folder->get(), place->name, start);
    }

    std::shared_ptr<FileSystem> walked_from(std::filesystem::path const& root) override
    {
        return m_outside.walked_from(root);
    }

private:
    // Where `path` lies below the root; none when it lies outside. A ".."
    // below the root fails: it could lead anywhere.
    Result<std::optional<Place>> locate(std::filesystem::path const& path) const
    {
        auto names = names_of(path);
        if (names.size() < m_root_names.size()
            || !std::equal(m_root_names.begin(), m_root_names.end(), names.begin()))
            return std::optional<Place> {};
        names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(m_root_names.size()));
        for (auto const& name : names)
            if (name == "..")
                return failure(os_error_text(EINVAL));
        Place place;
        if (!names.empty()) {
            place.name = std::move(names.back());
            names.pop_back();
            place.folders = std::move(names);
        }
        return std::optional(std::move(place));
    }

    static std::vector<std::string> whole(Place const& place)
    {
        auto names = place.folders;
        if (!place.is_root())
            names.push_back(place.name);
        return names;
    }

    // The folder below the root named by `names`, walked from the deepest
    // folder already open. Each folder opened on the way must lie on the file
    // system of the folder it was opened from: O_NOFOLLOW refuses a link at a
    // name but goes into a disk or a bind mount there, which on Windows is a
    // junction, and one may be mounted at a name the view had opened before
    // and opens again once its kept folders were let go.
    std::expected<Folder, WalkFailure> open_folder(std::span<std::string const> names, Missing missing)
    {
        auto [folder, depth] = nearest_open_folder(names);
        if (!folder) {
            auto root = open_root(missing);
            if (!root)
                return std::unexpected(std::move(root).error());
            folder = *std::move(root);
            remember(key_of({}), folder);
        }
        if (depth == names.size())
            return folder;
        auto place = place_of(folder->get());
        if (!place)
            return std::unexpected(std::move(place).error());
        for (; depth < names.size(); ++depth) {
            auto const& name = names[depth];
            int fd = open_folder_at(folder->get(), name);
            if (fd < 0 && errno == ENOENT && missing == Missing::make) {
                if (::mkdirat(folder->get(), name.c_str(), 0777) != 0 && errno != EEXIST)
                    return std::unexpected(WalkFailure { errno, last_os_error_text() });
                fd = open_folder_at(folder->get(), name);
            }
            if (fd < 0)
                return std::unexpected(refusal(folder->get(), names.first(depth + 1)));
            auto opened = std::make_shared<UniqueFd const>(fd);
            auto opened_place = place_of(opened->get());
            if (!opened_place)
                return std::unexpected(std::move(opened_place).error());
            if (!place->holds(*opened_place, FileType::directory))
                return std::unexpected(WalkFailure { EXDEV, mount_text(path_of(names.first(depth + 1))) });
            place = *opened_place;
            folder = std::move(opened);
            remember(key_of(names.first(depth + 1)), folder);
        }
        return folder;
    }

    // Where the folder open as `folder` lies among the mounts.
    static std::expected<MountPlace, WalkFailure> place_of(int folder)
    {
        auto place = mount_place(folder, "");
        if (!place)
            return std::unexpected(WalkFailure { EIO, std::move(place).error() });
        return *place;
    }

    Result<Folder> open_folder_or_text(std::span<std::string const> names, Missing missing)
    {
        auto folder = open_folder(names, missing);
        if (!folder)
            return failure(std::move(folder).error().text);
        return *std::move(folder);
    }

    std::expected<Folder, WalkFailure> open_root(Missing missing)
    {
        int fd = ::open(m_root.c_str(), folder_open_flags);
        if (fd < 0 && errno == ENOENT && missing == Missing::make) {
            if (auto made = m_outside.create_directories(m_root); !made)
                return std::unexpected(WalkFailure { ENOENT, made.error() });
            fd = ::open(m_root.c_str(), folder_open_flags);
        }
        if (fd >= 0)
            return std::make_shared<UniqueFd const>(fd);
        int const error = errno;
        struct stat info { };
        if (::lstat(m_root.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            return std::unexpected(WalkFailure { ELOOP, link_text("папка", m_root) });
        return std::unexpected(WalkFailure { error, os_error_text(error) });
    }

    // A removal takes only what lies on the root's own file system, as
    // `rm --one-file-system` would: a disk or a bind mount at the folder's
    // name is not the tree's, however it came there, and is left untouched
    // with "Device or resource busy (os error 16)", as one found deeper in
    // the tree is.
    Result<void> check_on_root_file_system(int folder)
    {
        auto const root = open_folder({}, Missing::fail);
        if (!root)
            return failure(std::move(root).error().text);
        auto const root_place = TRY(mount_place((*root)->get(), ""));
        if (!root_place.holds(TRY(mount_place(folder, "")), FileType::directory))
            return failure(os_error_text(EBUSY));
        return {};
    }

    // Why the folder `names` (its last name inside `parent`) cannot be opened.
    WalkFailure refusal(int parent, std::span<std::string const> names) const
    {
        int const error = errno;
        if (is_link_at(parent, names.back()))
            return WalkFailure { ELOOP, link_text("папка", path_of(names)) };
        return WalkFailure { error, os_error_text(error) };
    }

    // A file below the root, opened without following a link at its name.
    Result<UniqueFd> open_below(Place const& place, int flags)
    {
        auto const folder = TRY(open_folder_or_text(place.folders, Missing::fail));
        UniqueFd file(::openat(folder->get(), place.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
        if (!file.valid())
            return failure(errno == ELOOP ? file_link_text(place) : last_os_error_text());
        struct stat info { };
        TRY(os_result(::fstat(file.get(), &info)));
        if (S_ISLNK(info.st_mode))
            return failure(file_link_text(place));
        if (!S_ISREG(info.st_mode))
            return failure(os_error_text(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
        return file;
    }

    // A file below the root opened to be read: never waiting, never through a
    // link at its name, and never a folder.
    Result<UniqueFd> open_file_below(Place const& place)
    {
        auto const folder = TRY(open_folder_or_text(place.folders, Missing::fail));
        struct stat info { };
        auto file = open_without_waiting(folder->get(), place.name.c_str(), O_NOFOLLOW, &info);
        if (!file)
            return failure(file.error() == ELOOP ? file_link_text(place) : os_error_text(file.error()));
        if (S_ISDIR(info.st_mode))
            return failure(os_error_text(EISDIR));
        return std::move(*file);
    }

    std::string file_link_text(Place const& place) const { return link_text("файл", path_of(whole(place))); }

    std::filesystem::path path_of(std::span<std::string const> names) const
    {
        auto path = m_root;
        for (auto const& name : names)
            path /= name;
        return path;
    }

    // A new file at `name` in place of whatever file, link or FIFO stood there.
    static Result<int> create_new_file(int folder, std::string const& name, mode_t mode)
    {
        auto file = create_file_anew(folder, name.c_str(), mode);
        if (!file)
            return failure(os_error_text(file.error()));
        return file->release();
    }

    std::pair<Folder, std::size_t> nearest_open_folder(std::span<std::string const> names)
    {
        std::lock_guard const lock(m_mutex);
        for (std::size_t depth = names.size() + 1; depth-- > 0;)
            if (auto found = m_folders.find(key_of(names.first(depth))); found != m_folders.end())
                return { found->second, depth };
        return { nullptr, 0 };
    }

    void remember(std::string key, Folder const& folder)
    {
        std::lock_guard const lock(m_mutex);
        // The root stays: opened again by its path, it could be another
        // folder by now, while every folder below is opened again from it.
        if (m_folders.size() >= kept_folder_limit)
            std::erase_if(m_folders, [](auto const& entry) { return !entry.first.empty(); });
        m_folders.insert_or_assign(std::move(key), folder);
    }

    // A folder removed or moved away takes every folder below it along.
    void forget_folders_under(std::span<std::string const> names)
    {
        auto const key = key_of(names);
        std::lock_guard const lock(m_mutex);
        std::erase_if(m_folders, [&](auto const& entry) {
            auto const& kept = entry.first;
            return kept == key
                || (kept.size() > key.size() && kept.starts_with(key) && kept[key.size()] == '/');
        });
    }

    void forget_all_folders()
    {
        std::lock_guard const lock(m_mutex);
        m_folders.clear();
    }

    std::filesystem::path m_root;
    std::vector<std::string> m_root_names;
    FileSystem& m_outside;
    uid_t const m_user = ::geteuid();
    std::mutex m_mutex;
    std::unordered_map<std::string, Folder> m_folders;
};

} // namespace

std::shared_ptr<FileSystem> walked_file_system(std::filesystem::path const& root, FileSystem& outside)
{
    return std::make_shared<WalkedFileSystem>(root, outside);
}

} // namespace tervak::platform::linux_backend
