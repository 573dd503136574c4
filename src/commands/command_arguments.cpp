/*
 * Looks arguments up by key and words the failure text.
 */
#include "commands/command_arguments.h"

namespace tervak::commands {

nlohmann::ordered_json const* CommandArguments::find(std::string_view key) const
{
    // Anything but an object holds no keys: a required argument then fails as missing and an
    // optional one reads as none.
    if (!m_arguments.is_object())
        return nullptr;
    auto const found = m_arguments.find(key);
    return found == m_arguments.end() ? nullptr : &*found;
}

std::string CommandArguments::argument_error(std::string_view key, std::string_view reason) const
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(m_command)
        + "`: " + std::string(reason);
}

} // namespace tervak::commands
