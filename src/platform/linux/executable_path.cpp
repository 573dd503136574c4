#include "platform/executable_path.h"

#include "platform/os_error.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <unistd.h>

namespace tervak::platform {

namespace {

class ProcSelfExeLocator final : public ExecutableLocator {
public:
    Result<std::filesystem::path> executable_path() const override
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
};

ProcSelfExeLocator const proc_self_exe_locator;
std::atomic<ExecutableLocator const*> installed_locator { nullptr };

} // namespace

ExecutableLocator const& system_executable_locator() { return proc_self_exe_locator; }

ExecutableLocator const& executable_locator()
{
    ExecutableLocator const* locator = installed_locator.load();
    return locator != nullptr ? *locator : proc_self_exe_locator;
}

ExecutableLocator const* install_executable_locator(ExecutableLocator const* locator)
{
    return installed_locator.exchange(locator);
}

Result<std::filesystem::path> current_executable_path() { return executable_locator().executable_path(); }

} // namespace tervak::platform
