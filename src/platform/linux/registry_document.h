#pragma once

#include "base/result.h"
#include "platform/registry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervak::platform::linux_backend {

struct StoredKey {
    std::string path; // components joined by "\", in the case they were created with
    std::vector<RegistryValue> values;

    bool operator==(StoredKey const&) const = default;
};

// One hive: every key by its full path, parents listed before their subkeys.
// The hive's root is the key with the empty path.
class RegistryDocument {
public:
    // Reads the stored JSON form. Fails with the registry's corruption text
    // for anything that is not that form, so that nothing is overwritten.
    static Result<RegistryDocument> parse(std::string_view text);
    std::string serialize() const;

    // The path in its canonical spelling (no empty components; one trailing
    // "\" is dropped), or the registry's bad-path text.
    static Result<std::string> normalized_path(std::string_view key);

    StoredKey const* find_key(std::string_view path) const;
    StoredKey* find_key(std::string_view path);
    StoredKey& create_key(std::string const& path);
    bool delete_key(std::string_view path);
    std::vector<std::string> subkey_names(std::string_view path) const;

    std::vector<StoredKey> const& keys() const { return m_keys; }
    bool operator==(RegistryDocument const&) const = default;

private:
    std::vector<StoredKey> m_keys;
};

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

RegistryValue const* find_value(StoredKey const& key, std::string_view name);
// Creates or replaces; a replaced value keeps its place.
void set_value(StoredKey& key, RegistryValue value);
bool remove_value(StoredKey& key, std::string_view name);

// The value's text when it is REG_SZ.
std::optional<std::string> text_value(StoredKey const* key, std::string_view name);

} // namespace tervak::platform::linux_backend
