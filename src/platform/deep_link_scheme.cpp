/*
 * Registers a link scheme as four registry writes in a fixed order; the first failure ends the
 * call and leaves the earlier values in place.
 */
#include "platform/deep_link_scheme.h"

#include "base/utf8_validation.h"
#include "platform/windows_command_line.h"

#include <string>

namespace tervak::platform {

Result<void> register_deep_link_scheme(
    Registry& registry, std::string_view scheme, std::filesystem::path const& program)
{
    auto const key = "Software\\Classes\\" + std::string(scheme);
    auto const program_text = base::to_utf8_lossy(program.native());
    TRY(registry.write_value(key, "", "URL:" + std::string(scheme) + " protocol"));
    TRY(registry.write_value(key, "URL Protocol", std::string()));
    TRY(registry.write_value(key + "\\DefaultIcon", "", program_text + ",0"));
    // The quotes around %1 keep a link with blanks in it one argument of the started program.
    TRY(registry.write_value(
        key + "\\shell\\open\\command", "", windows_quoted_argument(program_text) + " \"%1\""));
    return {};
}

} // namespace tervak::platform
