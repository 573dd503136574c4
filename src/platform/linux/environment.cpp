/*
 * Reads environment variables as text or as paths, answering nothing for values the caller could
 * not use.
 */
#include "platform/environment.h"

#include "base/utf8_validation.h"

#include <cstdlib>

namespace tervak::platform {

// A value that is not valid UTF-8 counts as unset; an empty one is returned.
std::optional<std::string> environment_variable(std::string_view name)
{
    std::string const key(name);
    char const* value = std::getenv(key.c_str());
    if (value == nullptr)
        return std::nullopt;
    std::string text(value);
    if (!base::is_valid_utf8(text))
        return std::nullopt;
    return text;
}

std::optional<std::filesystem::path> environment_path(std::string_view name)
{
    std::string const key(name);
    char const* value = std::getenv(key.c_str());
    // Here empty counts as unset, and bytes are not checked as UTF-8.
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::filesystem::path(value);
}

} // namespace tervak::platform
