/*
 * Keeps a registry hive in memory as a flat list of keys and converts it to and from JSON. There
 * is no tree: parent and child follow from the paths alone, so lookups scan the list and is_below
 * decides what lies under a key. Names and paths compare without regard to ASCII case but keep
 * their stored spelling. The key operations do not normalize, so callers pass paths through
 * normalized_path first; the free functions then work on the values of a key that was found or
 * created.
 */
#include "platform/linux/registry_document.h"

#include "platform/linux/registry_error.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

namespace tervak::platform::linux_backend {

namespace {

using Json = nlohmann::ordered_json;

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `candidate` lies below `path` (any depth).
bool is_below(std::string_view candidate, std::string_view path)
{
    // The root has an empty path, so each other key lies below it and no separator is looked for.
    if (path.empty())
        return !candidate.empty();
    // The separator test keeps "Software\Foobar" from counting as below "Software\Foo"; the size
    // test comes first so that the index is in range.
    return candidate.size() > path.size() + 1 && candidate[path.size()] == '\\'
        && equal_ignoring_ascii_case(candidate.substr(0, path.size()), path);
}

std::string corruption()
{
    return registry_error_text("The configuration registry database is corrupt.", registry_corrupt);
}

Result<RegistryValue> parse_value(Json const& value)
{
    // Presence is tested before each lookup because operator[] on a const JSON object requires the
    // member to exist.
    if (!value.is_object() || !value.contains("name") || !value["name"].is_string() || !value.contains("type")
        || !value.contains("data"))
        return failure(corruption());
    auto const& type = value["type"];
    auto const& data = value["data"];
    auto name = value["name"].get<std::string>();
    if (type == "REG_SZ" && data.is_string())
        return RegistryValue { std::move(name), data.get<std::string>() };
    // Negative numbers, fractions and 4294967296 or more are corruption rather than being cut to
    // 32 bits.
    if (type == "REG_DWORD" && data.is_number_unsigned()
        && data.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
        return RegistryValue { std::move(name), data.get<std::uint32_t>() };
    return failure(corruption());
}

Json value_json(RegistryValue const& value)
{
    Json data = std::holds_alternative<std::string>(value.data) ? Json(std::get<std::string>(value.data))
                                                                : Json(std::get<std::uint32_t>(value.data));
    return Json { { "name", value.name }, { "type", registry_type_name(value.data) },
        { "data", std::move(data) } };
}

} // namespace

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::ranges::equal(a, b, [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
}

Result<RegistryDocument> RegistryDocument::parse(std::string_view text)
{
    // The last argument turns exceptions off, so malformed text comes back as a discarded value.
    auto const json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("keys") || !json["keys"].is_array())
        return failure(corruption());
    RegistryDocument document;
    for (auto const& key : json["keys"]) {
        if (!key.is_object() || !key.contains("path") || !key["path"].is_string() || !key.contains("values")
            || !key["values"].is_array())
            return failure(corruption());
        StoredKey stored { key["path"].get<std::string>(), {} };
        // One bad value fails the whole document instead of being skipped, since a later serialize
        // would drop it.
        for (auto const& value : key["values"])
            stored.values.push_back(TRY(parse_value(value)));
        document.m_keys.push_back(std::move(stored));
    }
    return document;
}

std::string RegistryDocument::serialize() const
{
    auto keys = Json::array();
    for (auto const& key : m_keys) {
        auto values = Json::array();
        for (auto const& value : key.values)
            values.push_back(value_json(value));
        keys.push_back(Json { { "path", key.path }, { "values", std::move(values) } });
    }
    return Json { { "keys", std::move(keys) } }.dump(2) + "\n";
}

Result<std::string> RegistryDocument::normalized_path(std::string_view key)
{
    // "A\B\" becomes "A\B" and a lone "\" becomes the root, but "A\\" with two trailing separators
    // still ends in one and is refused.
    if (key.ends_with('\\'))
        key.remove_suffix(1);
    bool const bad = key.starts_with('\\') || key.find("\\\\") != key.npos || key.ends_with('\\');
    if (bad)
        return failure(registry_error_text("The specified path is invalid.", registry_bad_path));
    return std::string(key);
}

StoredKey const* RegistryDocument::find_key(std::string_view path) const
{
    auto const found = std::ranges::find_if(
        m_keys, [&](StoredKey const& key) { return equal_ignoring_ascii_case(key.path, path); });
    return found == m_keys.end() ? nullptr : &*found;
}

StoredKey* RegistryDocument::find_key(std::string_view path)
{
    return const_cast<StoredKey*>(std::as_const(*this).find_key(path));
}

// Returns the existing key or appends a new one, so a second call with the same path adds nothing.
// The reference points into m_keys and may be lost when a later call adds or removes keys.
StoredKey& RegistryDocument::create_key(std::string const& path)
{
    // Parents first, so that a key never exists without them.
    for (std::size_t end = path.find('\\'); end != path.npos; end = path.find('\\', end + 1)) {
        // For "A\B\C" the loop adds "A" and "A\B" where absent.
        if (find_key(path.substr(0, end)) == nullptr)
            m_keys.push_back(StoredKey { path.substr(0, end), {} });
    }
    if (auto* existing = find_key(path))
        return *existing;
    return m_keys.emplace_back(StoredKey { path, {} });
}

bool RegistryDocument::delete_key(std::string_view path)
{
    if (find_key(path) == nullptr)
        return false;
    // Subkeys go with the key, so none is left without its parent; deleting the root empties the
    // list.
    std::erase_if(m_keys, [&](StoredKey const& key) {
        return equal_ignoring_ascii_case(key.path, path) || is_below(key.path, path);
    });
    return true;
}

std::vector<std::string> RegistryDocument::subkey_names(std::string_view path) const
{
    std::vector<std::string> names;
    for (auto const& key : m_keys) {
        if (!is_below(key.path, path))
            continue;
        // Skips the separator as well: under "Software", "Software\Foo" gives "Foo", while
        // "Software\Foo\Bar" leaves "Foo\Bar" and is passed over as a deeper key.
        auto const rest = std::string_view(key.path).substr(path.empty() ? 0 : path.size() + 1);
        if (rest.find('\\') == rest.npos)
            names.emplace_back(rest);
    }
    return names;
}

// The pointer refers into key.values, so do not keep it across a change to that list.
RegistryValue const* find_value(StoredKey const& key, std::string_view name)
{
    auto const found = std::ranges::find_if(
        key.values, [&](RegistryValue const& value) { return equal_ignoring_ascii_case(value.name, name); });
    return found == key.values.end() ? nullptr : &*found;
}

void set_value(StoredKey& key, RegistryValue value)
{
    auto const existing = std::ranges::find_if(key.values,
        [&](RegistryValue const& stored) { return equal_ignoring_ascii_case(stored.name, value.name); });
    if (existing != key.values.end()) {
        // The name keeps the spelling it was first written with.
        existing->data = std::move(value.data);
        return;
    }
    key.values.push_back(std::move(value));
}

bool remove_value(StoredKey& key, std::string_view name)
{
    return std::erase_if(key.values, [&](RegistryValue const& value) {
        return equal_ignoring_ascii_case(value.name, name);
    }) > 0;
}

std::optional<std::string> text_value(StoredKey const* key, std::string_view name)
{
    // Null is accepted so that the result of find_key can be passed in unchecked.
    if (key == nullptr)
        return std::nullopt;
    auto const* value = find_value(*key, name);
    if (value == nullptr || !std::holds_alternative<std::string>(value->data))
        return std::nullopt;
    return std::get<std::string>(value->data);
}

} // namespace tervak::platform::linux_backend
