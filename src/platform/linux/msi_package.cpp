#include "platform/msi_package.h"

#include "platform/windows_program.h"

namespace tervak::platform {

Result<void> start_msi_package(std::filesystem::path const& package, ProcessRunner& runner)
{
    // The runner hands "msiexec" to the Windows-program runner, as Windows
    // would find its own installer.
    TRY(runner.start(msi_package_command(package)));
    return {};
}

} // namespace tervak::platform
