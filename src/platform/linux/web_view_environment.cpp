#include "platform/web_view_environment.h"

#include <cstdlib>

namespace tervak::platform {

namespace {

// Written only before the launcher's first thread, read by every start of a
// child afterwards.
std::vector<std::string>& set_names()
{
    static std::vector<std::string> names;
    return names;
}

} // namespace

void set_for_web_view_processes(std::string_view name, std::string_view value)
{
    std::string const key(name);
    if (std::getenv(key.c_str()) != nullptr)
        return;
    if (::setenv(key.c_str(), std::string(value).c_str(), 0) == 0)
        set_names().push_back(key);
}

std::vector<std::string> const& web_view_only_variables() { return set_names(); }

} // namespace tervak::platform
