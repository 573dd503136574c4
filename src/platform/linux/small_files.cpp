/*
 * Reads, replaces and removes whole files with plain system calls and hands failures back as error
 * numbers. Interrupted reads and writes are taken up again. In a replacement the order of the
 * steps matters: the bytes are flushed before the rename, so that the target's name does not come
 * to stand for data not yet on disk.
 */
#include "platform/linux/small_files.h"

#include "platform/linux/open_without_waiting.h"
#include "platform/linux/unique_fd.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tervak::platform::linux_backend {

namespace {

std::expected<void, int> write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t const written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return std::unexpected(errno);
        // A write may take fewer bytes than offered: of 10 bytes with 4 taken, the next turn
        // offers the last 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<void, int> sync_folder(std::filesystem::path const& folder)
{
    UniqueFd const fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid() || ::fsync(fd.get()) != 0)
        return std::unexpected(errno);
    return {};
}

} // namespace

std::expected<std::optional<std::string>, int> read_file_if_present(std::filesystem::path const& path)
{
    auto const opened = open_without_waiting(AT_FDCWD, path.c_str(), 0);
    // Only ENOENT counts as absent; a file that exists but is empty gives an empty string, not
    // none.
    if (!opened)
        return opened.error() == ENOENT ? std::expected<std::optional<std::string>, int>(std::nullopt)
                                        : std::unexpected(opened.error());
    UniqueFd const& fd = *opened;
    std::string bytes;
    std::array<char, 16384> buffer {};
    for (;;) {
        ssize_t const got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(errno);
        if (got == 0)
            return bytes;
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

std::expected<void, int> replace_file_with_mode(
    std::filesystem::path const& target, std::string_view bytes, mode_t mode)
{
    auto const folder = target.parent_path();
    // For a/b.json this is a/.b.json.tmp. It lies in the target's folder because a rename cannot
    // cross file systems. The name is fixed, so two callers must not replace the same target at
    // once.
    auto const temporary = folder / ("." + target.filename().string() + ".tmp");
    {
        auto const file = create_file_anew(AT_FDCWD, temporary.c_str(), 0600);
        if (!file)
            return std::unexpected(file.error());
        UniqueFd const& fd = *file;
        if (auto written = write_all(fd.get(), bytes); !written)
            return written;
        // fchmod sets the mode whatever the umask is, and does so before the rename, so that the
        // new file does not appear under the target's name with the temporary 0600.
        if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0)
            return std::unexpected(errno);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // The unlink may overwrite errno, so the rename's error is kept first.
        int const error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(error);
    }
    return sync_folder(folder);
}

std::expected<void, int> remove_file_if_present(std::filesystem::path const& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(errno);
    return {};
}

std::expected<void, int> create_folders(std::filesystem::path const& folder)
{
    std::error_code error;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(folder, error);
    if (error)
        return std::unexpected(error.value());
    return {};
}

} // namespace tervak::platform::linux_backend
