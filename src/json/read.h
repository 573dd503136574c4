/*
 * Fills typed C++ values from JSON text through a family of `read_value` overloads chosen by the
 * target's static type. `parse_document` sets up a Reader, lets the target's overload recurse into
 * fields and elements, and then requires the document to end; `parse_value` sends an already
 * parsed value down the same path by turning it back into text. Records are matched, by key or by
 * position, against tables built at compile time from their description. The whole recursion
 * shares the Reader's index and depth count, so a container is counted before its opening bracket
 * is consumed and released after its closing one.
 */
#pragma once

#include "json/reader.h"
#include "json/record.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// The value readers of every field kind, and `parse_document`, the one entry
// point of record reading. Failure texts follow the strict reader's rules: the
// first fault stops reading and its text ends with the position.
namespace tervak::json {

Result<void> read_value(Reader& reader, std::string& out);
Result<void> read_value(Reader& reader, bool& out);
Result<void> read_value(Reader& reader, std::uint8_t& out);
Result<void> read_value(Reader& reader, std::uint32_t& out);
Result<void> read_value(Reader& reader, std::uint64_t& out);
Result<void> read_value(Reader& reader, std::filesystem::path& out);
// Any JSON value, nesting within the reader's depth budget.
Result<void> read_value(Reader& reader, nlohmann::ordered_json& out);

template<class T>
Result<void> read_value(Reader& reader, std::optional<T>& out);
template<class T>
Result<void> read_value(Reader& reader, std::vector<T>& out);
template<DescribedEnum T>
Result<void> read_value(Reader& reader, T& out);
template<DescribedRecord T>
Result<void> read_value(Reader& reader, T& out);

namespace detail {

// Between array elements: true when another element follows, false at "]"
// (which is left for `end_array`).
Result<bool> next_array_element(Reader& reader, bool& first);
// Callers do not advance past the bracket themselves after this, in contrast to an object's
// closing brace.
Result<void> end_array(Reader& reader);
// Between object members: the next key, or none at "}" (left for the caller).
Result<std::optional<std::string>> next_object_key(Reader& reader, bool& first);
Result<void> object_colon(Reader& reader);
Result<void> expect_value_start(Reader& reader);
std::string unknown_variant_text(std::string_view found, std::string_view const* names, std::size_t count);
std::string invalid_length_text(std::size_t given, std::string_view record, std::size_t fields);

// Builds one plain function pointer per field, in description order, so that an index found at run
// time can reach a member whose type is fixed at compile time. Overload resolution on the member's
// type picks the `read_value` that runs inside.
template<class Record, class Description, std::size_t... I>
constexpr auto field_readers(Description const&, std::index_sequence<I...>)
{
    using ReadField = Result<void> (*)(Reader&, Record&);
    // The lambda captures nothing and takes its field index from the pack, which is what lets the
    // unary plus turn it into a function pointer.
    return std::array<ReadField, sizeof...(I)> { +[](Reader& reader, Record& record) -> Result<void> {
        return read_value(reader, record.*(std::get<I>(record_description<Record>.fields).member));
    }... };
}

template<class Description, std::size_t... I>
constexpr auto field_names(Description const& description, std::index_sequence<I...>)
{
    return std::array<std::string_view, sizeof...(I)> { std::get<I>(description.fields).name... };
}

template<class T>
struct IsOptional : std::false_type {
};
template<class T>
struct IsOptional<std::optional<T>> : std::true_type {
};

template<class Description, std::size_t... I>
constexpr auto field_defaulted(Description const& description, std::index_sequence<I...>)
{
    return std::array<bool, sizeof...(I)> { (std::get<I>(description.fields).presence == Presence::Defaulted
        || std::get<I>(description.fields).presence == Presence::Added)... };
}

// Works out which fields an object may leave out: the defaulted and added ones, and also those of
// optional type. The array form consults the narrower `field_defaulted` table instead. With a
// required `a` and an optional `b` that is not defaulted, `{"a":1}` is accepted while `[1]` is
// not; the array needs an explicit null.
template<class Description, std::size_t... I>
constexpr auto field_absence_allowed(Description const& description, std::index_sequence<I...> sequence)
{
    auto allowed = field_defaulted(description, sequence);
    ((allowed[I] = allowed[I]
             || IsOptional<
                 typename std::tuple_element_t<I, decltype(description.fields)>::member_type>::value),
        ...);
    return allowed;
}

// The number of fields that the array form's length text names.
template<class Description, std::size_t... I>
constexpr std::size_t array_form_length(Description const& description, std::index_sequence<I...>)
{
    // Added fields count as 0, so a record of five fields with one added reports a length of 4.
    return (std::size_t { 0 } + ... + (std::get<I>(description.fields).presence == Presence::Added ? 0 : 1));
}

template<DescribedRecord Record>
struct RecordTables {
    static constexpr auto& description = record_description<Record>;
    static constexpr auto sequence
        = std::make_index_sequence<std::remove_cvref_t<decltype(description)>::field_count> {};
    static constexpr auto readers = field_readers<Record>(description, sequence);
    static constexpr auto names = field_names(description, sequence);
    static constexpr auto absence_allowed = field_absence_allowed(description, sequence);
    static constexpr auto defaulted = field_defaulted(description, sequence);
    static constexpr std::size_t array_length = array_form_length(description, sequence);
    // A 64-bit shift is defined up to index 63, so a record with more fields must fail to compile
    // until the seen-set gets wider.
    static_assert(names.size() <= 64, "a record's seen-set is one 64-bit word");
};

// Runs after the opening brace was consumed and, on success, returns with the closing one
// consumed. Keys may come in any order, and a permitted absent field leaves its member as the
// caller passed it in.
template<DescribedRecord Record>
Result<void> read_record_members(Reader& reader, Record& record)
{
    using Tables = RecordTables<Record>;
    std::uint64_t seen = 0;
    bool first = true;
    while (true) {
        auto key = TRY(next_object_key(reader, first));
        if (!key)
            break;
        // The table size doubles as the mark for a key that matches no field.
        std::size_t index = Tables::names.size();
        for (std::size_t i = 0; i < Tables::names.size(); ++i) {
            if (Tables::names[i] == *key) {
                index = i;
                break;
            }
        }
        if (index < Tables::names.size()) {
            auto const bit = std::uint64_t { 1 } << index;
            // A repeat is caught before its value is read, so it cannot overwrite the first.
            // Unknown keys have no bit and may repeat.
            if (seen & bit)
                return failure(reader.error_here("duplicate field `" + *key + "`"));
            seen |= bit;
        }
        TRY(object_colon(reader));
        // An unknown key's value must still be well-formed JSON, but its nesting does not draw on
        // the depth budget.
        if (index < Tables::names.size())
            TRY(Tables::readers[index](reader, record));
        else
            TRY(reader.skip_value());
    }
    reader.advance(); // the closing brace
    // Fields are tested in description order and the first one missing ends the read. With three
    // fields of which 0 and 2 were read, `seen` is 0b101 and field 1 is looked up in
    // `absence_allowed`.
    for (std::size_t i = 0; i < Tables::names.size(); ++i) {
        if (!(seen & (std::uint64_t { 1 } << i)) && !Tables::absence_allowed[i])
            return failure(reader.error_here("missing field `" + std::string(Tables::names[i]) + "`"));
    }
    return {};
}

template<DescribedRecord Record>
Result<void> read_record_elements(Reader& reader, Record& record)
{
    using Tables = RecordTables<Record>;
    bool first = true;
    for (std::size_t i = 0; i < Tables::names.size(); ++i) {
        // At the end of the array the bracket stays unread, so the loop can ask again for the
        // remaining fields and let defaulted ones pass until it meets one that is required.
        if (TRY(next_array_element(reader, first))) {
            TRY(Tables::readers[i](reader, record));
            continue;
        }
        if (Tables::defaulted[i])
            continue;
        // Consuming the bracket first places the length failure after it.
        TRY(end_array(reader));
        return failure(
            reader.error_here(invalid_length_text(i, Tables::description.name, Tables::array_length)));
    }
    // If the last field had an element, nothing has looked past that element yet, so this is where
    // the array's end is enforced.
    return end_array(reader);
}

} // namespace detail

template<class T>
Result<void> read_value(Reader& reader, std::optional<T>& out)
{
    // Null is settled here, so the reader for T does not see it even where T could hold a null
    // itself. At the end of the document the peek is empty, compares unequal, and the case is left
    // to the inner reader.
    if (reader.peek_after_whitespace() == 'n') {
        reader.advance();
        TRY(reader.parse_literal_rest("ull"));
        out.reset();
        return {};
    }
    // The T is created before it is read, so a failed read leaves `out` engaged with whatever was
    // filled so far.
    return read_value(reader, out.emplace());
}

template<class T>
Result<void> read_value(Reader& reader, std::vector<T>& out)
{
    TRY(detail::expect_value_start(reader));
    if (reader.peek_after_whitespace() != '[')
        return failure(reader.invalid_type("a sequence"));
    // Counting comes before `advance` because a depth failure is positioned at the next byte,
    // which must still be the bracket.
    TRY(reader.enter_container());
    reader.advance();
    // Old elements are dropped once a sequence is certain; a failure further on leaves the
    // elements read up to then.
    out.clear();
    bool first = true;
    while (TRY(detail::next_array_element(reader, first)))
        TRY(read_value(reader, out.emplace_back()));
    TRY(detail::end_array(reader));
    // Reached on success alone: a Reader that has failed inside a container no longer has a
    // correct depth count.
    reader.leave_container();
    return {};
}

template<DescribedEnum T>
Result<void> read_value(Reader& reader, T& out)
{
    static constexpr auto& variants = enum_description<T>.variants;
    // The failure text takes a bare array of names while the description holds pairs, so the names
    // are copied out once at compile time.
    static constexpr auto names = [] {
        std::array<std::string_view, variants.size()> result {};
        for (std::size_t i = 0; i < variants.size(); ++i)
            result[i] = variants[i].second;
        return result;
    }();
    auto const match = [&](std::string const& text) -> Result<void> {
        // The comparison is exact, case included, and `out` stays untouched when no name matches.
        for (auto const& [variant, name] : variants) {
            if (name == text) {
                out = variant;
                return {};
            }
        }
        return failure(reader.error_here(detail::unknown_variant_text(text, names.data(), names.size())));
    };

    TRY(detail::expect_value_start(reader));
    auto const peek = reader.peek_after_whitespace();
    if (peek == '"') {
        reader.advance();
        return match(TRY(reader.parse_string_after_quote()));
    }
    if (peek != '{')
        return failure(reader.error_at_next("expected value"));
    // The object form: {"variant": null}.
    TRY(reader.enter_container());
    reader.advance();
    TRY(detail::expect_value_start(reader));
    if (reader.peek_after_whitespace() != '"')
        return failure(reader.invalid_type("variant identifier"));
    reader.advance();
    // `out` is set here, before the null and the closing brace are checked, so a later failure
    // leaves it changed.
    TRY(match(TRY(reader.parse_string_after_quote())));
    TRY(detail::object_colon(reader));
    TRY(detail::expect_value_start(reader));
    if (reader.peek_after_whitespace() != 'n')
        return failure(reader.invalid_type("unit"));
    reader.advance();
    TRY(reader.parse_literal_rest("ull"));
    auto const close = reader.peek_after_whitespace();
    if (!close)
        return failure(reader.error_here("EOF while parsing an object"));
    // The object may hold one member: a comma after the null ends up here.
    if (*close != '}')
        return failure(reader.error_here("expected value"));
    reader.advance();
    reader.leave_container();
    return {};
}

template<DescribedRecord T>
Result<void> read_value(Reader& reader, T& out)
{
    TRY(detail::expect_value_start(reader));
    auto const peek = reader.peek_after_whitespace();
    if (peek != '{' && peek != '[')
        return failure(reader.invalid_type("struct " + std::string(record_description<T>.name)));
    TRY(reader.enter_container());
    reader.advance();
    // Both helpers start after the opening byte and consume the closing one, which leaves just the
    // depth to restore.
    if (peek == '{')
        TRY(detail::read_record_members(reader, out));
    else
        TRY(detail::read_record_elements(reader, out));
    reader.leave_container();
    return {};
}

// Reads one whole document as a T: the value, then nothing but white space.
template<class T>
Result<T> parse_document(std::string_view document, Input input)
{
    Reader reader(document, input);
    // Value initialisation matters: fields that the document may omit keep what they are given
    // here.
    T value {};
    TRY(read_value(reader, value));
    TRY(reader.finish());
    return value;
}

// Reads a T out of an already parsed value (a command's arguments). The
// failure texts are the reader's, without a position, since the value has no
// text of its own.
template<class T>
Result<T> parse_value(nlohmann::ordered_json const& value)
{
    // Dumped compactly, with non-ASCII text left unescaped and invalid UTF-8 replaced instead of
    // throwing. The text then meets the same field, type and depth rules as any document.
    auto parsed = parse_document<T>(
        value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace), Input::Text);
    if (!parsed) {
        auto text = std::move(parsed).error();
        if (auto const at = text.rfind(" at line "); at != std::string::npos)
            text.erase(at);
        return failure(std::move(text));
    }
    return parsed;
}

} // namespace tervak::json
