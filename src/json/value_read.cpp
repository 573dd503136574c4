/*
 * Turns single parsed JSON values into C++ scalars, strings, paths and enumeration names, or into
 * a failure text that says what was found and what was expected. The overloads for plain types are
 * the leaves that the header's record, vector and optional templates recurse down to. On a type or
 * range mismatch they return before assigning, so the target keeps its old value.
 */
#include "json/value_read.h"

#include <limits>

namespace tervak::json {

namespace {

// The range comes from Unsigned, while kind only feeds the failure text: 300 into a std::uint8_t
// gives "invalid value: integer `300`, expected u8".
template<class Unsigned>
Result<void> decode_unsigned(JsonValue const& value, Unsigned& out, std::string_view kind)
{
    auto const expected = ", expected " + std::string(kind);
    if (value.is_number_unsigned()) {
        auto const number = value.get<std::uint64_t>();
        if (number > std::numeric_limits<Unsigned>::max())
            return failure("invalid value: integer `" + std::to_string(number) + "`" + expected);
        out = static_cast<Unsigned>(number);
        return {};
    }
    // This test also holds for unsigned numbers, so it has to come second. Signed storage does not
    // imply a negative value: one built from an int 5 arrives here too.
    if (value.is_number_integer()) {
        auto const number = value.get<std::int64_t>();
        // Has to precede the cast below, which would wrap -1 to 18446744073709551615 and let it
        // pass the range check of a 64-bit target.
        if (number < 0)
            return failure("invalid value: integer `" + std::to_string(number) + "`" + expected);
        auto const positive = static_cast<std::uint64_t>(number);
        if (positive > std::numeric_limits<Unsigned>::max())
            return failure("invalid value: integer `" + std::to_string(positive) + "`" + expected);
        out = static_cast<Unsigned>(positive);
        return {};
    }
    // Floating point numbers end here even when whole, so 5.0 is a type mismatch and is not read
    // as 5.
    return failure(detail::invalid_type_text(value, kind));
}

} // namespace

std::string describe_json_value(JsonValue const& value)
{
    switch (value.type()) {
    case JsonValue::value_t::null:
        return "null";
    case JsonValue::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case JsonValue::value_t::string:
        return "string " + quote_for_message(value.get_ref<std::string const&>());
    case JsonValue::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case JsonValue::value_t::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case JsonValue::value_t::number_float:
        return "floating point `" + format_float_for_message(value.get<double>()) + "`";
    case JsonValue::value_t::array:
        return "sequence";
    case JsonValue::value_t::object:
        return "map";
    case JsonValue::value_t::binary:
    // Parsing JSON text successfully yields neither kind, so both share the neutral word below.
    case JsonValue::value_t::discarded:
        break;
    }
    return "value";
}

namespace detail {

std::string invalid_type_text(JsonValue const& found, std::string_view wanted)
{
    return "invalid type: " + describe_json_value(found) + ", expected " + std::string(wanted);
}

Result<std::string> enum_variant_name(JsonValue const& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (!value.is_object())
        return failure(invalid_type_text(value, "string or map"));
    if (value.size() != 1)
        return failure("invalid value: map, expected map with a single key");
    // The size check above guarantees an entry to dereference; an empty map has already failed.
    auto const entry = value.items().begin();
    // A unit variant carries no content: its one key's value must be null.
    if (!entry.value().is_null())
        return failure(invalid_type_text(entry.value(), "unit"));
    return entry.key();
}

} // namespace detail

Result<void> decode_value(JsonValue const& value, std::string& out)
{
    // The library's get throws on a wrong type, so testing first turns a mismatch into a returned
    // failure.
    if (!value.is_string())
        return failure(detail::invalid_type_text(value, "a string"));
    out = value.get<std::string>();
    return {};
}

Result<void> decode_value(JsonValue const& value, bool& out)
{
    if (!value.is_boolean())
        return failure(detail::invalid_type_text(value, "a boolean"));
    out = value.get<bool>();
    return {};
}

Result<void> decode_value(JsonValue const& value, std::uint8_t& out)
{
    return decode_unsigned(value, out, "u8");
}
Result<void> decode_value(JsonValue const& value, std::uint32_t& out)
{
    return decode_unsigned(value, out, "u32");
}
Result<void> decode_value(JsonValue const& value, std::uint64_t& out)
{
    return decode_unsigned(value, out, "u64");
}

Result<void> decode_value(JsonValue const& value, std::filesystem::path& out)
{
    if (!value.is_string())
        return failure(detail::invalid_type_text(value, "path string"));
    out = std::filesystem::path(value.get<std::string>());
    return {};
}

// Accepts every kind of value, null included, and stores a deep copy that does not depend on the
// source's lifetime.
Result<void> decode_value(JsonValue const& value, JsonValue& out)
{
    out = value;
    return {};
}

} // namespace tervak::json
