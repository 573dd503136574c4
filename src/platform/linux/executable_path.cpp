#include "platform/executable_path.h"

#include "platform/os_error.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <unistd.h>

namespace tervak::platform {

namespace {

Result<std::filesystem::path> read_own_program_link()
{
    // readlink does not say whether it truncated, so grow until the link fits.
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t const length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return failure(last_os_error_text());
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= (std::size_t { 1 } << 20))
            return failure(os_error_text(ENAMETOOLONG));
        buffer.resize(buffer.size() * 2);
    }
}

// /proc/self/exe follows the running file, where Windows names the path the
// program was started from for as long as it runs: once another file is
// renamed over that path (a previous launcher put back over this one) the
// link reads "<path> (deleted)", and after a rename it names the new name.
// The path is therefore read once, as the process starts.
Result<std::filesystem::path> const& path_at_start()
{
    static Result<std::filesystem::path> const path = read_own_program_link();
    return path;
}

// Read before main, so before anything of the program can rename its file.
[[maybe_unused]] Result<std::filesystem::path> const& read_at_start = path_at_start();

class StartPathLocator final : public ExecutableLocator {
public:
    Result<std::filesystem::path> executable_path() const override { return path_at_start(); }

    // Opening /proc/self/exe opens the file the process runs from, not the
    // file at the path it names: the kernel holds that file for the life of
    // the process, so it is the running program after another file has been
    // renamed over the start path and after the file has been removed (the
    // name then reads "(deleted)", the file opens all the same). Unlike a
    // descriptor kept from the start, it holds nothing open while no copy is
    // being made.
    Result<std::filesystem::path> image_path() const override
    {
        return std::filesystem::path("/proc/self/exe");
    }
};

StartPathLocator const start_path_locator;
std::atomic<ExecutableLocator const*> installed_locator { nullptr };

} // namespace

ExecutableLocator const& system_executable_locator() { return start_path_locator; }

ExecutableLocator const& executable_locator()
{
    ExecutableLocator const* locator = installed_locator.load();
    return locator != nullptr ? *locator : start_path_locator;
}

ExecutableLocator const* install_executable_locator(ExecutableLocator const* locator)
{
    return installed_locator.exchange(locator);
}

Result<std::filesystem::path> current_executable_path() { return executable_locator().executable_path(); }

Result<std::filesystem::path> current_executable_image() { return executable_locator().image_path(); }

} // namespace tervak::platform
