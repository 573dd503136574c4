#pragma once

#include "json/read.h"
#include "json/record.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Reading records out of an already parsed JSON value (a command's arguments),
// with the rules of a deserializer over a parsed value rather than over text:
// no positions; an array form longer than the record fails with "invalid length
// <n>, expected fewer elements in array"; an enumeration is a string or a map
// with one key ("expected string or map"). A parsed object cannot hold a key
// twice, so the duplicate-field failure of the text reader has no counterpart.
namespace tervak::json {

using JsonValue = nlohmann::ordered_json;

// How a failure text names a value: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence" or "map".
std::string describe_json_value(JsonValue const& value);

Result<void> decode_value(JsonValue const& value, std::string& out);
Result<void> decode_value(JsonValue const& value, bool& out);
Result<void> decode_value(JsonValue const& value, std::uint8_t& out);
Result<void> decode_value(JsonValue const& value, std::uint32_t& out);
Result<void> decode_value(JsonValue const& value, std::uint64_t& out);
Result<void> decode_value(JsonValue const& value, std::filesystem::path& out);
Result<void> decode_value(JsonValue const& value, JsonValue& out);

template<class T>
Result<void> decode_value(JsonValue const& value, std::optional<T>& out);
template<class T>
Result<void> decode_value(JsonValue const& value, std::vector<T>& out);
template<DescribedEnum T>
Result<void> decode_value(JsonValue const& value, T& out);
template<DescribedRecord T>
Result<void> decode_value(JsonValue const& value, T& out);

namespace detail {

std::string invalid_type_text(JsonValue const& found, std::string_view wanted);
// The name of an enumeration's variant out of a string or a one-key map whose
// value is null.
Result<std::string> enum_variant_name(JsonValue const& value);

template<class Record, class Description, std::size_t... I>
constexpr auto field_decoders(Description const&, std::index_sequence<I...>)
{
    using DecodeField = Result<void> (*)(JsonValue const&, Record&);
    return std::array<DecodeField, sizeof...(I)> { +[](JsonValue const& value,
                                                        Record& record) -> Result<void> {
        return decode_value(value, record.*(std::get<I>(record_description<Record>.fields).member));
    }... };
}

template<DescribedRecord Record>
struct RecordDecoders {
    using Tables = RecordTables<Record>;
    static constexpr auto decoders = field_decoders<Record>(Tables::description, Tables::sequence);
};

template<DescribedRecord Record>
Result<void> decode_record_members(JsonValue const& object, Record& record)
{
    using Tables = RecordTables<Record>;
    std::uint64_t seen = 0;
    for (auto const& [key, member] : object.items()) {
        for (std::size_t i = 0; i < Tables::names.size(); ++i) {
            if (Tables::names[i] != key)
                continue;
            seen |= std::uint64_t { 1 } << i;
            TRY(RecordDecoders<Record>::decoders[i](member, record));
            break;
        }
    }
    for (std::size_t i = 0; i < Tables::names.size(); ++i) {
        if (!(seen & (std::uint64_t { 1 } << i)) && !Tables::absence_allowed[i])
            return failure("missing field `" + std::string(Tables::names[i]) + "`");
    }
    return {};
}

template<DescribedRecord Record>
Result<void> decode_record_elements(JsonValue const& array, Record& record)
{
    using Tables = RecordTables<Record>;
    for (std::size_t i = 0; i < Tables::names.size(); ++i) {
        if (i < array.size()) {
            TRY(RecordDecoders<Record>::decoders[i](array[i], record));
            continue;
        }
        if (!Tables::defaulted[i])
            return failure(invalid_length_text(i, Tables::description.name, Tables::array_length));
    }
    if (array.size() > Tables::names.size())
        return failure(
            "invalid length " + std::to_string(array.size()) + ", expected fewer elements in array");
    return {};
}

} // namespace detail

template<class T>
Result<void> decode_value(JsonValue const& value, std::optional<T>& out)
{
    if (value.is_null()) {
        out.reset();
        return {};
    }
    return decode_value(value, out.emplace());
}

template<class T>
Result<void> decode_value(JsonValue const& value, std::vector<T>& out)
{
    if (!value.is_array())
        return failure(detail::invalid_type_text(value, "a sequence"));
    out.clear();
    for (auto const& element : value)
        TRY(decode_value(element, out.emplace_back()));
    return {};
}

template<DescribedEnum T>
Result<void> decode_value(JsonValue const& value, T& out)
{
    static constexpr auto& variants = enum_description<T>.variants;
    auto const name = TRY(detail::enum_variant_name(value));
    for (auto const& [variant, variant_name] : variants) {
        if (variant_name == name) {
            out = variant;
            return {};
        }
    }
    std::array<std::string_view, variants.size()> names {};
    for (std::size_t i = 0; i < variants.size(); ++i)
        names[i] = variants[i].second;
    return failure(detail::unknown_variant_text(name, names.data(), names.size()));
}

template<DescribedRecord T>
Result<void> decode_value(JsonValue const& value, T& out)
{
    if (value.is_object())
        return detail::decode_record_members(value, out);
    if (value.is_array())
        return detail::decode_record_elements(value, out);
    return failure(detail::invalid_type_text(value, "struct " + std::string(record_description<T>.name)));
}

// Reads a T out of a parsed value; members absent from it keep T's defaults.
template<class T>
Result<T> decode_json_value(JsonValue const& value)
{
    T out {};
    TRY(decode_value(value, out));
    return out;
}

} // namespace tervak::json
