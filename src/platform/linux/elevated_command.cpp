#include "platform/elevated_command.h"

#include <string>

namespace tervak::platform {

ProcessSpec elevated_installer_command(std::filesystem::path const& installer)
{
    // There is no elevation prompt to go through here: the installer runs
    // itself, with no shell in between, so no character of its path can
    // change what runs. A Windows installer goes through the Windows-program
    // runner when it is started, like any Windows program.
    ProcessSpec spec;
    spec.program = installer;
    spec.arguments = { "/Q" };
    spec.extra_environment = { { std::string(installer_path_variable), installer.string() } };
    spec.output = OutputHandling::discard;
    spec.session = SessionHandling::own_session;
    return spec;
}

} // namespace tervak::platform
