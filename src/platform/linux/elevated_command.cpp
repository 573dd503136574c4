#include "platform/elevated_command.h"

#include <string>

namespace tervak::platform {

ProcessSpec elevated_installer_command(std::filesystem::path const& installer)
{
    // There is no elevation prompt to go through here: the shell runs the
    // installer in its own place. The command text is fixed; the path is only
    // ever expanded as one quoted word, so no character in it can change what runs.
    ProcessSpec spec;
    spec.program = "/bin/sh";
    spec.arguments = { "-c", "exec \"$" + std::string(installer_path_variable) + "\" /Q" };
    spec.extra_environment = { { std::string(installer_path_variable), installer.string() } };
    spec.output = OutputHandling::discard;
    spec.session = SessionHandling::own_session;
    return spec;
}

} // namespace tervak::platform
