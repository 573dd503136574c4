#pragma once

#include "base/result.h"
#include "platform/registry.h"

#include <filesystem>
#include <string_view>

namespace tervak::platform {

// Makes `program` the current user's handler of `scheme` links, as the
// desktop framework registers a deep-link scheme: under
// Software\Classes\<scheme> the default value "URL:<scheme> protocol", an
// empty "URL Protocol", the icon DefaultIcon "<program>,0" and the open command
// shell\open\command "\"<program>\" \"%1\"". The registry projects these onto
// the desktop's scheme handler. Fails with the registry's text.
Result<void> register_deep_link_scheme(
    Registry& registry, std::string_view scheme, std::filesystem::path const& program);

} // namespace tervak::platform
