#include "platform/file_append.h"

#include "platform/linux/unique_fd.h"
#include "platform/os_error.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tervak::platform {

Result<void> append_to_file(std::filesystem::path const& path, std::string_view bytes)
{
    linux_backend::UniqueFd const fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.valid())
        return failure(last_os_error_text());
    // O_APPEND places each write at the end as a whole; a short write only
    // happens on a full disk or a signal, and then the rest follows at once.
    while (!bytes.empty()) {
        ssize_t const written = ::write(fd.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return failure(last_os_error_text());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

} // namespace tervak::platform
