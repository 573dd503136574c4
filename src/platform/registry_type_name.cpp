/*
 * Names a value's registry type by the variant alternative it holds.
 */
#include "platform/registry.h"

namespace tervak::platform {

std::string_view registry_type_name(RegistryData const& data)
{
    return std::holds_alternative<std::string>(data) ? "REG_SZ" : "REG_DWORD";
}

} // namespace tervak::platform
