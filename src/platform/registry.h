#pragma once

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The current user's registry: keys holding named, typed values. Key paths
// are relative to the hive and separated by "\"; key and value names compare
// without regard to ASCII letter case and keep the case they were created
// with. The empty value name is the key's default value.
namespace tervak::platform {

// REG_SZ data is UTF-8 text, REG_DWORD data a 32-bit number.
using RegistryData = std::variant<std::string, std::uint32_t>;

struct RegistryValue {
    std::string name;
    RegistryData data;

    bool operator==(RegistryValue const&) const = default;
};

// "REG_SZ" or "REG_DWORD".
std::string_view registry_type_name(RegistryData const& data);

struct RegistryKeyContents {
    std::vector<RegistryValue> values; // in the order they were first written
    std::vector<std::string> subkeys; // names of the direct subkeys
};

// Every failure is "<message> (0x%08X)": the message and the code of the
// error, e.g. "The configuration registry database is corrupt. (0x000003F1)",
// or the system's message and error number for a file that cannot be read or
// written ("Permission denied (0x0000000D)").
class Registry {
public:
    virtual ~Registry() = default;

    // Creates the key and every missing parent; an existing key is fine.
    virtual Result<void> create_key(std::string_view key) = 0;

    // The value's data, none when the key or the value does not exist.
    virtual Result<std::optional<RegistryData>> read_value(std::string_view key, std::string_view name) = 0;

    // Creates or replaces the value (a replaced value keeps its place and
    // takes the new type), creating the key when missing. Text must be UTF-8.
    virtual Result<void> write_value(std::string_view key, std::string_view name, RegistryData data) = 0;

    // Removes the value; false when there was none.
    virtual Result<bool> delete_value(std::string_view key, std::string_view name) = 0;

    // Removes the key with its values and all its subkeys; false when there was none.
    virtual Result<bool> delete_key(std::string_view key) = 0;

    // The key's values and subkeys, none when the key does not exist.
    virtual Result<std::optional<RegistryKeyContents>> read_key(std::string_view key) = 0;
};

// The current user's store. On Linux one JSON document under
// $XDG_CONFIG_HOME/tervak/registry/, locked for each operation; every change
// replaces it atomically and is projected onto the desktop: a URL protocol
// becomes a scheme handler, the Run key's values autostart entries, an
// installed-programs entry an application entry with an uninstall action.
Registry& current_user_registry();

} // namespace tervak::platform
