#pragma once

#include "base/result.h"
#include "json/json_text.h"
#include "json/record.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The writer: records become ordered JSON values (keys in declaration order),
// then text in one of the two layouts.
namespace tervak::json {

// Files: two-space indent, one member or element a line, no final line feed.
std::string to_pretty(nlohmann::ordered_json const& value);
// Answers and payloads: no white space at all.
std::string to_compact(nlohmann::ordered_json const& value);

Result<nlohmann::ordered_json> write_value(std::string const& value);
Result<nlohmann::ordered_json> write_value(bool value);
Result<nlohmann::ordered_json> write_value(std::uint8_t value);
Result<nlohmann::ordered_json> write_value(std::uint32_t value);
Result<nlohmann::ordered_json> write_value(std::uint64_t value);
Result<nlohmann::ordered_json> write_value(double value);
// Fails with "path contains invalid UTF-8 characters" for a path that is not text.
Result<nlohmann::ordered_json> write_value(std::filesystem::path const& value);
Result<nlohmann::ordered_json> write_value(nlohmann::ordered_json const& value);

template<class T>
Result<nlohmann::ordered_json> write_value(std::optional<T> const& value);
template<class T>
Result<nlohmann::ordered_json> write_value(std::vector<T> const& values);
template<DescribedEnum T>
Result<nlohmann::ordered_json> write_value(T value);
template<DescribedRecord T>
Result<nlohmann::ordered_json> write_value(T const& record);

template<class T>
Result<nlohmann::ordered_json> write_value(std::optional<T> const& value)
{
    if (!value)
        return nlohmann::ordered_json(nullptr);
    return write_value(*value);
}

template<class T>
Result<nlohmann::ordered_json> write_value(std::vector<T> const& values)
{
    auto array = nlohmann::ordered_json::array();
    for (auto const& value : values)
        array.push_back(TRY(write_value(value)));
    return array;
}

template<DescribedEnum T>
Result<nlohmann::ordered_json> write_value(T value)
{
    return nlohmann::ordered_json(std::string(enum_name(value)));
}

namespace detail {

template<class Member>
bool is_none(Member const&)
{
    return false;
}
template<class T>
bool is_none(std::optional<T> const& value)
{
    return !value.has_value();
}
// A record a writer borrows rather than holds.
template<class T>
bool is_none(T const* value)
{
    return value == nullptr;
}

template<class Field, class Member>
bool is_written(Field const& field, Member const& member)
{
    if (field.write_rule == WriteRule::Never)
        return false;
    return field.write_rule != WriteRule::OmitWhenNone || !is_none(member);
}

// Hands `visit` the name and value of every field of `record` that goes into
// its written form, in order, until a visit fails. One walk for the tree
// writer and the text writer, so both write the same keys in the same order.
template<DescribedRecord T, class Visit>
Result<void> for_each_written_field(T const& record, Visit const& visit)
{
    Result<void> outcome;
    std::apply(
        [&](auto const&... fields) {
            auto const visit_field = [&](auto const& field) {
                auto const& member = record.*(field.member);
                if (outcome && is_written(field, member))
                    outcome = visit(std::string_view(field.name), member);
            };
            (visit_field(fields), ...);
        },
        record_description<T>.fields);
    return outcome;
}

} // namespace detail

template<DescribedRecord T>
Result<nlohmann::ordered_json> write_value(T const& record)
{
    auto object = nlohmann::ordered_json::object();
    TRY(detail::for_each_written_field(
        record, [&](std::string_view name, auto const& member) -> Result<void> {
            object[std::string(name)] = TRY(write_value(member));
            return {};
        }));
    return object;
}

} // namespace tervak::json
