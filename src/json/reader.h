#pragma once

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tervak::json {

// Text input comes from files and response bodies read as UTF-8 text; byte
// input from fetched documents. Strings are checked to be UTF-8 in both, so
// every text a record holds is valid UTF-8.
enum class Input {
    Text,
    Bytes,
};

// A JSON number as the reader sees it: integers that fit 64 bits keep their
// exact value, everything else is a double.
struct Number {
    std::variant<std::uint64_t, std::int64_t, double> value;
};

// The pull tokenizer under every record reader: one pass over the document,
// no allocation beyond the strings it hands out. Every failure text ends with
// " at line L column C" where reading stopped.
class Reader {
public:
    static constexpr int max_depth = 128;

    Reader(std::string_view document, Input input)
        : m_document(document)
        , m_input(input)
    {
    }

    // The next byte after JSON white space (space, tab, line feed, carriage
    // return), without consuming it; none at the end of the document.
    std::optional<char> peek_after_whitespace();
    void advance() { ++m_index; }

    // Reads the rest of a string whose opening quote was just consumed.
    Result<std::string> parse_string_after_quote();
    // Consumes the rest of a literal (`rue` after `t`).
    Result<void> parse_literal_rest(std::string_view rest);
    // Reads a number starting at the current byte (a digit or '-').
    Result<Number> parse_number();
    // Reads and discards one well-formed value of any kind, iteratively, so
    // that no nesting depth can exhaust the stack.
    Result<void> skip_value();

    // Counts one level of nesting for an object or array about to be opened.
    Result<void> enter_container();
    void leave_container() { ++m_remaining_depth; }

    // Describes the value at the current position for an "invalid type"
    // failure ("string \"x\"", "integer `5`", "map", ...), consuming scalars.
    Result<std::string> describe_unexpected_value();
    // "invalid type: <found>, expected <wanted>" for the value at the current position.
    std::string invalid_type(std::string_view wanted);

    // The end of the document: only white space may follow.
    Result<void> finish();

    // Failure texts positioned at the last consumed byte or at the next one.
    std::string error_here(std::string_view message) const;
    std::string error_at_next(std::string_view message) const;

    Input input() const { return m_input; }
    std::size_t index() const { return m_index; }

private:
    struct Position {
        std::size_t line;
        std::size_t column;
    };
    Position position_of(std::size_t index) const;
    std::string positioned(std::string_view message, std::size_t index) const;

    Result<void> parse_escape(std::string& out);
    Result<char32_t> parse_hex_escape();
    Result<void> skip_string();
    Result<void> skip_scalar(char first);

    std::string_view m_document;
    Input m_input;
    std::size_t m_index = 0;
    int m_remaining_depth = max_depth;
};

// "floating point `7.0`": a double in the reader's shortest round-trip form.
std::string format_float_for_message(double value);

// A string as a failure text shows it: in quotes with ", \, and control
// characters escaped.
std::string quote_for_message(std::string_view text);

} // namespace tervak::json
