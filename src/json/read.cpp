/*
 * Reads JSON values from a Reader by looking at the next character after white space and choosing
 * the parse from it. The read_value overloads fill a plain type or a whole value tree, the latter
 * by calling itself for nested values. The detail helpers walk containers: an array loop
 * alternates next_array_element with a value read and finishes with end_array, while an object
 * loop takes a key, its colon and its value, then steps over the closing brace itself. Failures
 * carry a text made by the reader at its current position.
 */
#include "json/read.h"

#include <cstddef>
#include <unordered_map>

namespace tervak::json {

namespace {

// Reads a number and accepts it only if it fits Unsigned; kind is the type name shown in messages.
// For a u8, 300 parses as an unsigned integer, exceeds 255 and gives "invalid value: integer
// `300`, expected u8".
template<class Unsigned>
Result<void> read_unsigned(Reader& reader, Unsigned& out, std::string_view kind)
{
    TRY(detail::expect_value_start(reader));
    auto const peek = reader.peek_after_whitespace();
    // A minus sign is let through so that a negative number is parsed and reported with its value,
    // not merely as a wrong type. The dereference relies on expect_value_start having ruled out
    // the end of input.
    if (peek != '-' && !(*peek >= '0' && *peek <= '9'))
        return failure(reader.invalid_type(kind));
    auto const number = TRY(reader.parse_number());
    auto const expected = ", expected " + std::string(kind);
    if (auto const* value = std::get_if<std::uint64_t>(&number.value)) {
        if (*value > std::numeric_limits<Unsigned>::max())
            return failure(
                reader.error_here("invalid value: integer `" + std::to_string(*value) + "`" + expected));
        out = static_cast<Unsigned>(*value);
        return {};
    }
    if (auto const* value = std::get_if<std::int64_t>(&number.value))
        return failure(
            reader.error_here("invalid value: integer `" + std::to_string(*value) + "`" + expected));
    return failure(reader.error_here("invalid type: floating point `"
        + format_float_for_message(std::get<double>(number.value)) + "`" + expected));
}

// Each alternative is passed on in its own type: sending integers through double would lose digits
// above 2^53, such as the last one of 9007199254740993.
nlohmann::ordered_json json_number(Number const& number)
{
    if (auto const* value = std::get_if<std::uint64_t>(&number.value))
        return *value;
    if (auto const* value = std::get_if<std::int64_t>(&number.value))
        return *value;
    return std::get<double>(number.value);
}

} // namespace

namespace detail {

// Once this succeeds, a caller may dereference the next peek without testing it for the end of
// input.
Result<void> expect_value_start(Reader& reader)
{
    if (!reader.peek_after_whitespace())
        return failure(reader.error_at_next("EOF while parsing a value"));
    return {};
}

// Answers whether another element follows and leaves the reader at its start; `first` must be true
// on the first call. For [1,2] it answers true at 1, steps over the comma and answers true at 2,
// then answers false at the bracket, which stays unread for end_array.
Result<bool> next_array_element(Reader& reader, bool& first)
{
    auto peek = reader.peek_after_whitespace();
    if (!peek)
        return failure(reader.error_at_next("EOF while parsing a list"));
    if (*peek == ']')
        return false;
    // No comma is due before the first element. In [,1] the comma is therefore left for the
    // element's own read to refuse.
    if (first) {
        first = false;
        return true;
    }
    if (*peek != ',')
        return failure(reader.error_at_next("expected `,` or `]`"));
    reader.advance();
    peek = reader.peek_after_whitespace();
    if (!peek)
        return failure(reader.error_at_next("EOF while parsing a value"));
    if (*peek == ']')
        return failure(reader.error_at_next("trailing comma"));
    return true;
}

// Steps over the closing bracket. It can also be called while elements remain, and then fails: a
// comma directly before the bracket is a trailing comma, anything else is trailing characters.
Result<void> end_array(Reader& reader)
{
    auto const peek = reader.peek_after_whitespace();
    if (!peek)
        return failure(reader.error_at_next("EOF while parsing a list"));
    if (*peek == ']') {
        reader.advance();
        return {};
    }
    if (*peek == ',') {
        reader.advance();
        if (reader.peek_after_whitespace() == ']')
            return failure(reader.error_at_next("trailing comma"));
    }
    return failure(reader.error_at_next("trailing characters"));
}

// Reads the next key up to its closing quote, leaving the colon to object_colon. An empty optional
// means the closing brace was reached but not consumed; an empty key "" is still an optional with
// a value, so it does not end the loop.
Result<std::optional<std::string>> next_object_key(Reader& reader, bool& first)
{
    auto peek = reader.peek_after_whitespace();
    if (!peek)
        return failure(reader.error_at_next("EOF while parsing an object"));
    if (*peek == '}')
        return std::optional<std::string>();
    if (!first) {
        if (*peek != ',')
            return failure(reader.error_at_next("expected `,` or `}`"));
        reader.advance();
        peek = reader.peek_after_whitespace();
        if (!peek)
            return failure(reader.error_at_next("EOF while parsing a value"));
        if (*peek == '}')
            return failure(reader.error_at_next("trailing comma"));
    }
    first = false;
    if (*peek != '"')
        return failure(reader.error_at_next("key must be a string"));
    reader.advance();
    return std::optional<std::string>(TRY(reader.parse_string_after_quote()));
}

Result<void> object_colon(Reader& reader)
{
    auto const peek = reader.peek_after_whitespace();
    if (!peek)
        return failure(reader.error_at_next("EOF while parsing an object"));
    if (*peek != ':')
        return failure(reader.error_at_next("expected `:`"));
    reader.advance();
    return {};
}

// The wording follows the count: two names give "expected `a` or `b`", three give "expected one of
// `a`, `b`, `c`".
std::string unknown_variant_text(std::string_view found, std::string_view const* names, std::size_t count)
{
    std::string text = "unknown variant `";
    text += found;
    text += "`, ";
    if (count == 0) {
        text += "there are no variants";
        return text;
    }
    auto const append_quoted = [&](std::size_t i) {
        text += '`';
        text += names[i];
        text += '`';
    };
    if (count <= 2) {
        text += "expected ";
        append_quoted(0);
        if (count == 2) {
            text += " or ";
            append_quoted(1);
        }
        return text;
    }
    text += "expected one of ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ", ";
        append_quoted(i);
    }
    return text;
}

std::string invalid_length_text(std::size_t given, std::string_view record, std::size_t fields)
{
    return "invalid length " + std::to_string(given) + ", expected struct " + std::string(record) + " with "
        + std::to_string(fields) + " elements";
}

} // namespace detail

Result<void> read_value(Reader& reader, std::string& out)
{
    TRY(detail::expect_value_start(reader));
    if (reader.peek_after_whitespace() != '"')
        return failure(reader.invalid_type("a string"));
    // parse_string_after_quote starts behind the opening quote. Should it fail, `out` keeps its
    // old value, as the assignment is not reached.
    reader.advance();
    out = TRY(reader.parse_string_after_quote());
    return {};
}

Result<void> read_value(Reader& reader, bool& out)
{
    TRY(detail::expect_value_start(reader));
    auto const peek = reader.peek_after_whitespace();
    // The first letter alone settles the type, so a misspelt literal such as "tru" is left to
    // parse_literal_rest and not reported as a wrong type.
    if (peek == 't') {
        reader.advance();
        TRY(reader.parse_literal_rest("rue"));
        out = true;
        return {};
    }
    if (peek == 'f') {
        reader.advance();
        TRY(reader.parse_literal_rest("alse"));
        out = false;
        return {};
    }
    return failure(reader.invalid_type("a boolean"));
}

Result<void> read_value(Reader& reader, std::uint8_t& out) { return read_unsigned(reader, out, "u8"); }
Result<void> read_value(Reader& reader, std::uint32_t& out) { return read_unsigned(reader, out, "u32"); }
Result<void> read_value(Reader& reader, std::uint64_t& out) { return read_unsigned(reader, out, "u64"); }

Result<void> read_value(Reader& reader, std::filesystem::path& out)
{
    TRY(detail::expect_value_start(reader));
    if (reader.peek_after_whitespace() != '"')
        return failure(reader.invalid_type("path string"));
    reader.advance();
    out = std::filesystem::path(TRY(reader.parse_string_after_quote()));
    return {};
}

// Containers replace `out` before their elements are read, so a failure inside one leaves a partly
// filled value behind.
Result<void> read_value(Reader& reader, nlohmann::ordered_json& out)
{
    TRY(detail::expect_value_start(reader));
    auto const peek = *reader.peek_after_whitespace();
    switch (peek) {
    case 'n':
        reader.advance();
        TRY(reader.parse_literal_rest("ull"));
        out = nullptr;
        return {};
    case 't':
    case 'f': {
        bool value = false;
        TRY(read_value(reader, value));
        out = value;
        return {};
    }
    case '"': {
        reader.advance();
        out = TRY(reader.parse_string_after_quote());
        return {};
    }
    case '[': {
        // Entering can be refused, which ends the read before it recurses further; a completed
        // container is matched by leave_container.
        TRY(reader.enter_container());
        reader.advance();
        out = nlohmann::ordered_json::array();
        bool first = true;
        while (TRY(detail::next_array_element(reader, first)))
            TRY(read_value(reader, out.emplace_back()));
        TRY(detail::end_array(reader));
        reader.leave_container();
        return {};
    }
    case '{': {
        TRY(reader.enter_container());
        reader.advance();
        out = nlohmann::ordered_json::object();
        // The object keeps its keys in document order, and finding one in it
        // is a linear search: the positions are looked up in a hash index
        // instead, and a repeated key takes the place of its first occurrence.
        auto& object = out.get_ref<nlohmann::ordered_json::object_t&>();
        // Maps each key to its index, not to an iterator or a reference, because the object's
        // storage may move as it grows.
        std::unordered_map<std::string, std::size_t> positions;
        bool first = true;
        while (auto key = TRY(detail::next_object_key(reader, first))) {
            TRY(detail::object_colon(reader));
            // The current size is the index a new key is about to get. In {"a":1,"b":2,"a":3} a
            // gets 0 and b gets 1; the second a finds 0 again, nothing is appended, and 3
            // overwrites 1, giving {"a":3,"b":2}.
            auto const [place, fresh] = positions.try_emplace(*key, object.size());
            if (fresh)
                object.Container::emplace_back(*key, nullptr);
            TRY(read_value(reader, (object.begin() + static_cast<std::ptrdiff_t>(place->second))->second));
        }
        // next_object_key stopped at the closing brace without consuming it.
        reader.advance();
        reader.leave_container();
        return {};
    }
    default:
        if (peek == '-' || (peek >= '0' && peek <= '9')) {
            out = json_number(TRY(reader.parse_number()));
            return {};
        }
        return failure(reader.error_at_next("expected value"));
    }
}

} // namespace tervak::json
