#pragma once

#include "base/result.h"
#include "platform/registry.h"

namespace tervak::self_management {

// Gives the `tervak` URL protocol the game's name: under
// Software\Classes\tervak the default value "URL:Орвилия protocol" and
// FriendlyTypeName "Орвилия", under its Application subkey ApplicationName
// "Орвилия". The first failing step ends it (earlier values stay) with
// "Unable to register Tervak protocol: ", "Unable to set Tervak protocol
// display name: ", "Unable to set Tervak protocol friendly name: ", "Unable to
// register Tervak application name: " or "Unable to set Tervak application
// display name: " followed by the registry's text.
Result<void> register_url_protocol(platform::Registry& registry = platform::current_user_registry());

} // namespace tervak::self_management
