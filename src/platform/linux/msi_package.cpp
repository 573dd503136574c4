#include "platform/msi_package.h"

namespace tervak::platform {

Result<void> start_msi_package(std::filesystem::path const& package, ProcessRunner& runner)
{
    // The bare name goes to the runner's PATH search, the stand-in for the
    // Windows program search; a Windows installer reached that way runs
    // through the Windows-program runner.
    ProcessSpec spec {
        .program = "msiexec",
        .arguments = { "/i", package.string(), "/qn", "/norestart" },
        .output = OutputHandling::inherit,
        .session = SessionHandling::own_session,
    };
    TRY(runner.start(spec));
    return {};
}

} // namespace tervak::platform
