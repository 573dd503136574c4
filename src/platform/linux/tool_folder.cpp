/*
 * Provides a private folder for helper programs and writes such a program into a file its owner
 * can run. The folder's path is handed out only once the folder has been ensured. The two lists at
 * the end belong to the command line and environment of the vcdiff decoder.
 */
#include "platform/tool_folder.h"

#include "platform/linux/open_without_waiting.h"
#include "platform/linux/private_folder.h"
#include "platform/linux/unique_fd.h"
#include "platform/os_error.h"
#include "platform/user_folders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tervak::platform {

Result<std::filesystem::path> tool_folder()
{
    auto const folder = TRY(private_temporary_dir()) / "tervak-launcher";
    TRY(linux_backend::ensure_private_folder(folder));
    return folder;
}

Result<void> write_tool_program(std::filesystem::path const& path, std::span<std::byte const> bytes)
{
    // On a later failure the file stays at the path with whatever was written.
    auto file = linux_backend::create_file_anew(AT_FDCWD, path.c_str(), 0700);
    if (!file)
        return failure(os_error_text(file.error()));
    linux_backend::UniqueFd fd = std::move(*file);
    // The umask may have taken bits; only its owner runs it.
    if (::fchmod(fd.get(), 0700) != 0)
        return failure(last_os_error_text());
    // A write may take fewer bytes than offered: if 4096 of 10000 go, the next round offers the
    // other 5904. An interrupted write that took nothing is simply repeated.
    while (!bytes.empty()) {
        ssize_t const written = ::write(fd.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return failure(last_os_error_text());
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    // A write error the file system keeps for the close is still a failed write.
    if (::close(fd.release()) != 0)
        return failure(last_os_error_text());
    return {};
}

std::vector<std::string> vcdiff_decoder_safety_arguments() { return { "-D", "-R" }; }

// xdelta3 takes further arguments from this variable, so an inherited value could alter its
// command line.
std::vector<std::string> vcdiff_decoder_dropped_environment() { return { "XDELTA" }; }

} // namespace tervak::platform
