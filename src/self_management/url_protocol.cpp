/*
 * Writes the display names of the URL protocol into the registry as a fixed chain of steps, each
 * run only if the one before succeeded. No step is undone after a failure.
 */
#include "self_management/url_protocol.h"

#include "self_management/launcher_identity.h"

#include <string>

namespace tervak::self_management {

namespace {

constexpr std::string_view protocol_key = "Software\\Classes\\tervak";
constexpr std::string_view application_key = "Software\\Classes\\tervak\\Application";

} // namespace

Result<void> register_url_protocol(platform::Registry& registry)
{
    std::string const title(game_title);
    // A key is created before the values under it are written, here and again for the Application
    // subkey, which lies below this one.
    TRY_WITH_PREFIX("Unable to register Tervak protocol: ", registry.create_key(protocol_key));
    TRY_WITH_PREFIX("Unable to set Tervak protocol display name: ",
        registry.write_value(protocol_key, "", "URL:" + title + " protocol"));
    TRY_WITH_PREFIX("Unable to set Tervak protocol friendly name: ",
        registry.write_value(protocol_key, "FriendlyTypeName", title));
    TRY_WITH_PREFIX("Unable to register Tervak application name: ", registry.create_key(application_key));
    TRY_WITH_PREFIX("Unable to set Tervak application display name: ",
        registry.write_value(application_key, "ApplicationName", title));
    return {};
}

} // namespace tervak::self_management
