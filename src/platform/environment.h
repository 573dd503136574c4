#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tervak::platform {

// The value of an environment variable of this process. A variable that is not
// set, or whose value is not valid UTF-8, is absent; an empty value is present.
std::optional<std::string> environment_variable(std::string_view name);

// The value of an environment variable that names a path: any bytes but an
// empty value count, since paths need not be UTF-8 here.
std::optional<std::filesystem::path> environment_path(std::string_view name);

} // namespace tervak::platform
