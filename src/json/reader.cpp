/*
 * Scans JSON text in one forward pass, with `m_index` as the count of bytes consumed so far.
 * Callers peek at the next significant byte, choose a parse function by it, and consume it either
 * themselves or inside that function; the string, literal and escape functions expect their
 * introducing byte to be gone already. `skip_value` checks and discards values with its own stack,
 * while `enter_container` limits the nesting of values that are really read. Line and column are
 * worked out from the index when a failure text is built. The remaining functions lay out numbers
 * and strings for those texts.
 */
#include "json/reader.h"

#include "base/utf8_validation.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

namespace tervak::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a byte that is no hex digit; `parse_hex_escape` relies on the sign to tell.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Picks one to four bytes by the size of `c` and does not check it: `parse_escape` has ruled out
// lone surrogates and cannot form anything above 0x10ffff. For example, 0xe9 takes the second
// branch and gives 0xc3 0xa9, and 0x20ac takes the third and gives 0xe2 0x82 0xac.
void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
}

// Tells an overflowing literal from an underflowing one by the decimal
// exponent of its first significant digit.
bool literal_overflows(std::string_view literal)
{
    // "123.4" ends with 3 here and "0.001" with -2, since zeros before the first significant digit
    // count just after the point, and there they lower the position.
    long position = 0; // decimal exponent of the first significant digit, plus one
    bool seen_significant = false;
    bool after_point = false;
    std::size_t i = literal[0] == '-' ? 1 : 0;
    for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
        if (literal[i] == '.') {
            after_point = true;
            continue;
        }
        if (!seen_significant && literal[i] == '0') {
            if (after_point)
                --position;
            continue;
        }
        seen_significant = true;
        if (!after_point)
            ++position;
    }
    long exponent = 0;
    if (i < literal.size()) {
        auto const exponent_text = literal.substr(i + 1);
        // `std::from_chars` accepts a leading minus but no plus, so the plus is stepped over.
        // `parse_number` has already required a digit after the exponent mark, so the text is not
        // empty.
        auto const skip = exponent_text[0] == '+' ? 1u : 0u;
        auto const [end, error] = std::from_chars(
            exponent_text.data() + skip, exponent_text.data() + exponent_text.size(), exponent);
        // An exponent too large even for a long outweighs the digits, so its sign alone decides.
        if (error == std::errc::result_out_of_range)
            return exponent_text[0] != '-';
    }
    // This is asked about literals that `std::from_chars` found out of range, which lie far from 1
    // on either side, so comparing with zero is enough. "1e400" gives 1 + 400 = 401 and overflows;
    // "1e-400" gives 1 - 400 = -399 and underflows.
    return position + exponent > 0;
}

std::string describe_number(Number const& number)
{
    if (auto const* unsigned_value = std::get_if<std::uint64_t>(&number.value))
        return "integer `" + std::to_string(*unsigned_value) + "`";
    if (auto const* signed_value = std::get_if<std::int64_t>(&number.value))
        return "integer `" + std::to_string(*signed_value) + "`";
    return "floating point `" + format_float_for_message(std::get<double>(number.value)) + "`";
}

} // namespace

Reader::Position Reader::position_of(std::size_t index) const
{
    Position position { 1, 0 };
    for (std::size_t i = 0; i < index && i < m_document.size(); ++i) {
        if (m_document[i] == '\n') {
            ++position.line;
            position.column = 0;
        } else {
            ++position.column;
        }
    }
    return position;
}

// `parse_value` cuts the position off again by searching for " at line ", so this wording has to
// stay in step with it.
std::string Reader::positioned(std::string_view message, std::size_t index) const
{
    auto const position = position_of(index);
    std::string text(message);
    text += " at line ";
    text += std::to_string(position.line);
    text += " column ";
    text += std::to_string(position.column);
    return text;
}

// As `m_index` counts consumed bytes, this column is that of the last one consumed.
std::string Reader::error_here(std::string_view message) const { return positioned(message, m_index); }

std::string Reader::error_at_next(std::string_view message) const
{
    // With no next byte left, the position is clamped to the end of the document and equals that
    // of `error_here`.
    return positioned(message, std::min(m_document.size(), m_index + 1));
}

// White space is consumed even though the returned byte is not, so a following `advance` consumes
// exactly that byte, and `error_here` called after a peek is positioned behind the white space.
std::optional<char> Reader::peek_after_whitespace()
{
    while (m_index < m_document.size()) {
        char const c = m_document[m_index];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return c;
        ++m_index;
    }
    return std::nullopt;
}

Result<void> Reader::parse_literal_rest(std::string_view rest)
{
    for (char const expected : rest) {
        if (m_index >= m_document.size())
            return failure(error_here("EOF while parsing a value"));
        // The byte is consumed before it is compared, so a mismatch is positioned on the offending
        // byte: "nulx" fails at column 4. What follows a complete literal is left to the caller,
        // so "nullx" passes here with the x unread.
        char const next = m_document[m_index++];
        if (next != expected)
            return failure(error_here("expected ident"));
    }
    return {};
}

Result<char32_t> Reader::parse_hex_escape()
{
    // The index cannot be past the end here, so the subtraction does not wrap. A cut-off escape
    // moves to the end of the document first, which is where its failure is then positioned.
    if (m_document.size() - m_index < 4) {
        m_index = m_document.size();
        return failure(error_here("EOF while parsing a string"));
    }
    char32_t value = 0;
    bool valid = true;
    // All four bytes are taken before a bad one is reported, so the failure sits after the fourth.
    // A bad digit counts as 0 merely to keep the shift going; `valid` remembers it.
    for (int i = 0; i < 4; ++i) {
        int const digit = hex_value(m_document[m_index + static_cast<std::size_t>(i)]);
        valid = valid && digit >= 0;
        value = (value << 4) | static_cast<char32_t>(digit < 0 ? 0 : digit);
    }
    m_index += 4;
    if (!valid)
        return failure(error_here("invalid escape"));
    return value;
}

// Expects the backslash to be consumed already and appends the decoded character as UTF-8.
// `skip_string` uses it as well, purely for its checks.
Result<void> Reader::parse_escape(std::string& out)
{
    if (m_index >= m_document.size())
        return failure(error_here("EOF while parsing a string"));
    char const c = m_document[m_index++];
    switch (c) {
    case '"':
        out.push_back('"');
        return {};
    case '\\':
        out.push_back('\\');
        return {};
    case '/':
        out.push_back('/');
        return {};
    case 'b':
        out.push_back('\b');
        return {};
    case 'f':
        out.push_back('\f');
        return {};
    case 'n':
        out.push_back('\n');
        return {};
    case 'r':
        out.push_back('\r');
        return {};
    case 't':
        out.push_back('\t');
        return {};
    case 'u':
        break;
    default:
        return failure(error_here("invalid escape"));
    }
    char32_t const first = TRY(parse_hex_escape());
    // The second half of a surrogate pair cannot stand first.
    if (first >= 0xdc00 && first <= 0xdfff)
        return failure(error_here("lone leading surrogate in hex escape"));
    // Outside the surrogate range one escape is a whole character. What remains below is a first
    // half, which needs its partner.
    if (first < 0xd800 || first > 0xdbff) {
        append_utf8(out, first);
        return {};
    }
    for (char const expected : { '\\', 'u' }) {
        if (m_index >= m_document.size())
            return failure(error_here("EOF while parsing a string"));
        if (m_document[m_index++] != expected)
            return failure(error_here("unexpected end of hex escape"));
    }
    char32_t const second = TRY(parse_hex_escape());
    if (second < 0xdc00 || second > 0xdfff)
        return failure(error_here("lone leading surrogate in hex escape"));
    // Each half carries ten bits. For 0xd83d and 0xde00 this is 0x10000 + 0xf400 + 0x200 =
    // 0x1f600.
    append_utf8(out, 0x10000 + ((first - 0xd800) << 10) + (second - 0xdc00));
    return {};
}

// Copies stretches without escapes in one append and stops at a quote, a backslash or a control
// character. On success the closing quote is consumed.
Result<std::string> Reader::parse_string_after_quote()
{
    std::string out;
    while (true) {
        std::size_t const run_start = m_index;
        while (m_index < m_document.size()) {
            // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed
            // and would pass for control characters.
            auto const c = static_cast<unsigned char>(m_document[m_index]);
            if (c == '"' || c == '\\' || c < 0x20)
                break;
            ++m_index;
        }
        out.append(m_document.substr(run_start, m_index - run_start));
        if (m_index >= m_document.size())
            return failure(error_here("EOF while parsing a string"));
        char const c = m_document[m_index++];
        if (c == '"')
            break;
        if (c != '\\')
            return failure(error_here("control character (\\u0000-\\u001F) found while parsing a string"));
        TRY(parse_escape(out));
    }
    // The check covers the whole decoded text after the closing quote, so its failure is
    // positioned there and not at the bad byte.
    if (!base::is_valid_utf8(out))
        return failure(error_here("invalid unicode code point"));
    return out;
}

// Checks the JSON grammar by hand while collecting the integer value, and hands the literal to
// `std::from_chars` when the result has to be a double. The current byte must exist, as it is read
// without a bounds check.
Result<Number> Reader::parse_number()
{
    std::size_t const start = m_index;
    bool const negative = m_document[m_index] == '-';
    if (negative)
        ++m_index;
    if (m_index >= m_document.size())
        return failure(error_here("EOF while parsing a value"));
    char const first = m_document[m_index++];
    if (!is_digit(first))
        return failure(error_here("invalid number"));

    bool is_float = false;
    std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
    if (first == '0') {
        // A leading zero must stand alone: "01" fails at the 1.
        if (m_index < m_document.size() && is_digit(m_document[m_index]))
            return failure(error_at_next("invalid number"));
    } else {
        while (m_index < m_document.size() && is_digit(m_document[m_index])) {
            auto const digit = static_cast<std::uint64_t>(m_document[m_index] - '0');
            // Tests whether significand * 10 + digit still fits, without computing it. From
            // 1844674407370955161 a 5 fits and reaches the 64-bit maximum, while a 6 does not.
            // Once `is_float` is set it stays set, and the significand is no longer used.
            if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                is_float = true; // beyond 64 bits: read as a floating-point number
            else
                significand = significand * 10 + digit;
            ++m_index;
        }
    }

    // A point or an exponent makes the number a double even when its value is whole, so 1.0 and
    // 1e2 are not integers. Both need at least one digit after them.
    if (m_index < m_document.size() && m_document[m_index] == '.') {
        is_float = true;
        ++m_index;
        std::size_t const digits_start = m_index;
        while (m_index < m_document.size() && is_digit(m_document[m_index]))
            ++m_index;
        if (m_index == digits_start) {
            if (m_index < m_document.size())
                return failure(error_at_next("invalid number"));
            return failure(error_at_next("EOF while parsing a value"));
        }
    }
    if (m_index < m_document.size() && (m_document[m_index] == 'e' || m_document[m_index] == 'E')) {
        is_float = true;
        ++m_index;
        if (m_index < m_document.size() && (m_document[m_index] == '+' || m_document[m_index] == '-'))
            ++m_index;
        if (m_index >= m_document.size())
            return failure(error_here("EOF while parsing a value"));
        // The byte is consumed before the test, so the failure is positioned on it, unlike the one
        // after a point, which uses the next byte.
        if (!is_digit(m_document[m_index++]))
            return failure(error_here("invalid number"));
        while (m_index < m_document.size() && is_digit(m_document[m_index]))
            ++m_index;
    }

    // Non-negative integers keep the unsigned type; negative ones down to -9223372036854775808
    // become signed. That lowest value has magnitude 2^63, one more than the signed maximum, so
    // the negation is done in unsigned arithmetic and then converted.
    if (!is_float) {
        if (!negative)
            return Number { significand };
        // Like the reference reader, -0 and anything below i64's range are floats.
        if (significand != 0
            && significand <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
            return Number { static_cast<std::int64_t>(0 - significand) };
        // A magnitude above 2^63 is not zero, so it passes on to the conversion below and comes
        // out as a double.
        if (significand == 0)
            return Number { -0.0 };
    }
    double value = 0;
    // The literal keeps its minus sign, which `std::from_chars` accepts, so the value needs no
    // negation afterwards.
    auto const literal = m_document.substr(start, m_index - start);
    auto const [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (error == std::errc::result_out_of_range) {
        if (literal_overflows(literal))
            return failure(error_here("number out of range"));
        // An out-of-range result leaves `value` unset by the conversion. A number too small for a
        // double becomes zero with its sign kept, so "-1e-400" reads as -0.0.
        value = negative ? -0.0 : 0.0;
    }
    return Number { value };
}

// Follows the stops of `parse_string_after_quote` but keeps no text and does not check the bytes
// as UTF-8.
Result<void> Reader::skip_string()
{
    while (true) {
        while (m_index < m_document.size()) {
            auto const c = static_cast<unsigned char>(m_document[m_index]);
            if (c == '"' || c == '\\' || c < 0x20)
                break;
            ++m_index;
        }
        if (m_index >= m_document.size())
            return failure(error_here("EOF while parsing a string"));
        // The byte is looked at without being consumed, so a control character failure is
        // positioned one byte earlier than in `parse_string_after_quote`.
        char const c = m_document[m_index];
        if (c == '"') {
            ++m_index;
            return {};
        }
        if (c != '\\')
            return failure(error_here("control character (\\u0000-\\u001F) found while parsing a string"));
        ++m_index;
        // The decoded text is thrown away, but bad escapes and broken surrogate pairs still fail.
        std::string scratch;
        TRY(parse_escape(scratch));
    }
}

// Expects `first` to be the byte at the current position, still unconsumed. The branches advance
// past it themselves, except for numbers, whose parser starts on it. A number too large for a
// double therefore fails even when skipped.
Result<void> Reader::skip_scalar(char first)
{
    switch (first) {
    case 'n':
        advance();
        return parse_literal_rest("ull");
    case 't':
        advance();
        return parse_literal_rest("rue");
    case 'f':
        advance();
        return parse_literal_rest("alse");
    case '"':
        advance();
        return skip_string();
    default:
        if (first == '-' || is_digit(first)) {
            TRY(parse_number());
            return {};
        }
        return failure(error_at_next("expected value"));
    }
}

Result<void> Reader::skip_value()
{
    // The enclosing containers live on a heap stack, one byte each, so a value
    // nested a million levels deep costs a megabyte and never the call stack.
    std::vector<char> open;
    // Each turn starts where a value must stand. In `[1,{}]` the bracket is pushed, 1 is skipped,
    // the comma leads to the next turn, the brace is pushed and popped, and the last bracket
    // empties the stack and ends the loop.
    while (true) {
        auto const peek = peek_after_whitespace();
        if (!peek)
            return failure(error_at_next("EOF while parsing a value"));
        // True means that a value has just ended, so a comma may follow. Right after an opening
        // bracket it is false: `[]` is fine, `[,` is not.
        bool accept_comma = true;
        if (*peek == '[' || *peek == '{') {
            advance();
            open.push_back(*peek);
            accept_comma = false;
        } else {
            TRY(skip_scalar(*peek));
            if (open.empty())
                return {};
        }
        // Close every container that ends here, then find the next value's place.
        while (true) {
            // The stack is not empty here: a scalar outside any container has already returned,
            // and the loop returns as soon as the last one closes.
            char const frame = open.back();
            auto const next = peek_after_whitespace();
            if (!next)
                return failure(
                    error_at_next(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
            // After a comma the closing byte is no longer looked for, so `[1,]` fails with
            // "expected value" and `{"a":1,}` with "key must be a string".
            if (*next == ',' && accept_comma) {
                advance();
                break;
            }
            if ((*next == ']' && frame == '[') || (*next == '}' && frame == '{')) {
                advance();
                open.pop_back();
                if (open.empty())
                    return {};
                // A container that closed is itself a finished value of its parent.
                accept_comma = true;
                continue;
            }
            if (accept_comma)
                return failure(error_at_next(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
            // Just after an opening byte, anything but the matching close is taken as the start of
            // the first element or key and judged there.
            break;
        }
        // Consumes the key and colon so that the next turn starts on the member's value. Keys are
        // not compared, so repeated ones pass.
        if (open.back() == '{') {
            auto const key = peek_after_whitespace();
            if (!key)
                return failure(error_at_next("EOF while parsing an object"));
            if (*key != '"')
                return failure(error_at_next("key must be a string"));
            advance();
            TRY(skip_string());
            auto const colon = peek_after_whitespace();
            if (!colon)
                return failure(error_at_next("EOF while parsing an object"));
            if (*colon != ':')
                return failure(error_at_next("expected `:`"));
            advance();
        }
    }
}

Result<void> Reader::enter_container()
{
    // The count starts at 128 and the step to 0 fails, so 127 containers can be open at once. The
    // caller must not have consumed the opening byte yet, as the failure is positioned on the next
    // one.
    if (--m_remaining_depth == 0)
        return failure(error_at_next("recursion limit exceeded"));
    return {};
}

// A malformed value gives its own syntax failure instead of a description. Arrays and objects are
// named from their first byte and stay unread, so the text built from them is positioned before
// the bracket.
Result<std::string> Reader::describe_unexpected_value()
{
    auto const peek = peek_after_whitespace();
    if (!peek)
        return failure(error_at_next("EOF while parsing a value"));
    switch (*peek) {
    case 'n':
        advance();
        TRY(parse_literal_rest("ull"));
        return std::string("null");
    case 't':
        advance();
        TRY(parse_literal_rest("rue"));
        return std::string("boolean `true`");
    case 'f':
        advance();
        TRY(parse_literal_rest("alse"));
        return std::string("boolean `false`");
    case '"': {
        advance();
        auto const text = TRY(parse_string_after_quote());
        return "string " + quote_for_message(text);
    }
    case '[':
        return std::string("sequence");
    case '{':
        return std::string("map");
    default:
        if (*peek == '-' || is_digit(*peek))
            return describe_number(TRY(parse_number()));
        return failure(error_at_next("expected value"));
    }
}

std::string Reader::invalid_type(std::string_view wanted)
{
    auto found = describe_unexpected_value();
    // The syntax fault of the found value replaces the type mismatch. A well-formed 5 where a
    // sequence was wanted gives "invalid type: integer `5`, expected a sequence" and its position.
    if (!found)
        return found.error();
    return error_here("invalid type: " + *found + ", expected " + std::string(wanted));
}

Result<void> Reader::finish()
{
    if (peek_after_whitespace())
        return failure(error_at_next("trailing characters"));
    return {};
}

// Takes sign, digits and exponent apart from the scientific form and lays them out anew by size.
// The value must be finite, as the exponent mark is searched for without a check; `parse_number`
// yields no infinity or NaN.
std::string format_float_for_message(double value)
{
    // The shortest digits that read back to the same double, laid out as the
    // reference reader's messages show them (ryu's pretty form).
    char buffer[64];
    auto const [end, error]
        = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view const scientific(buffer, static_cast<std::size_t>(end - buffer));
    std::string text;
    std::size_t at = 0;
    if (scientific[0] == '-') {
        text.push_back('-');
        at = 1;
    }
    auto const e = scientific.find('e');
    std::string digits;
    for (std::size_t i = at; i < e; ++i)
        if (scientific[i] != '.')
            digits.push_back(scientific[i]);
    int exponent = 0;
    auto const exponent_text = scientific.substr(e + 1);
    // The plus sign is stepped over because `std::from_chars` does not accept it.
    std::from_chars(exponent_text.data() + (exponent_text[0] == '+' ? 1 : 0),
        exponent_text.data() + exponent_text.size(), exponent);
    auto const length = static_cast<int>(digits.size());
    int const kk = exponent + 1; // 10^(kk-1) <= |value| < 10^kk
    // The number of zeros the digits need to become a whole number; negative when some digits
    // belong after the point.
    int const k = kk - length;
    // Whole numbers below 10^16: 1200 has digits "12" and kk 4, so k is 2 and the text is
    // "1200.0". Zero has digits "0" and kk 1 and gives "0.0".
    if (k >= 0 && kk <= 16) {
        text += digits;
        text.append(static_cast<std::size_t>(k), '0');
        text += ".0";
    } else if (kk > 0 && kk <= 16) {
        // The point falls inside the digits: 12.5 has digits "125" and kk 2.
        text += digits.substr(0, static_cast<std::size_t>(kk));
        text += '.';
        text += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // Small fractions down to 0.00001: 0.00125 has digits "125" and kk -2, so two zeros follow
        // the point.
        text += "0.";
        text.append(static_cast<std::size_t>(-kk), '0');
        text += digits;
    } else {
        // Everything else keeps an exponent, without a plus sign or padding: "1e16", "1.5e300",
        // "1e-6".
        text += digits[0];
        if (length > 1) {
            text += '.';
            text += digits.substr(1);
        }
        text += 'e';
        text += std::to_string(kk - 1);
    }
    return text;
}

std::string quote_for_message(std::string_view text)
{
    static constexpr char hex_digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (char const c : text) {
        auto const byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                out += "\\u{";
                if (byte >= 0x10)
                    out.push_back(hex_digits[byte >> 4]);
                out.push_back(hex_digits[byte & 0x0f]);
                out += '}';
            } else {
                out.push_back(c);
            }
        }
    }
    out += '"';
    return out;
}

} // namespace tervak::json
