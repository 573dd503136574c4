/*
 * Escapes and unescapes single bytes of URL text. The encoder asks in_set() about each byte and
 * writes the escape from a digit table; the decoder reads digit pairs back through
 * hex_digit_value(). No encode set contains "%", so escapes already in the text pass through the
 * encoder unchanged: "a%20b" does not become "a%2520b".
 */
#include "net/percent_encoding.h"

namespace tervak::net {

namespace {

// Everything above "~" counts here, so DEL and the bytes of a UTF-8 sequence are encoded whatever
// set the caller names.
bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7e; }

bool in_set(unsigned char c, PercentEncodeSet set)
{
    if (in_c0_control_set(c))
        return true;
    auto const in_query = [c] { return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; };
    auto const in_path = [&] { return in_query() || c == '?' || c == '`' || c == '{' || c == '}'; };
    switch (set) {
    case PercentEncodeSet::fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case PercentEncodeSet::special_query:
        return in_query() || c == '\'';
    case PercentEncodeSet::path:
        return in_path();
    case PercentEncodeSet::userinfo:
        return in_path() || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\'
            || c == ']' || c == '^' || c == '|';
    }
    return true;
}

} // namespace

std::optional<unsigned> hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

void append_percent_encoded(std::string& output, std::string_view input, PercentEncodeSet set)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    for (char const ch : input) {
        // Where char is signed, a byte from 0x80 up would be negative and index outside the digit
        // table below.
        auto const c = static_cast<unsigned char>(ch);
        if (!in_set(c, set)) {
            output.push_back(ch);
            continue;
        }
        output.push_back('%');
        output.push_back(digits[c >> 4]);
        output.push_back(digits[c & 0x0f]);
    }
}

std::string percent_decode(std::string_view input)
{
    std::string output;
    output.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Both digits must lie inside the input, so a cut-off "%4" at the end is copied as it
        // stands.
        if (input[i] == '%' && i + 2 < input.size()) {
            auto const high = hex_digit_value(input[i + 1]);
            auto const low = hex_digit_value(input[i + 2]);
            if (high && low) {
                output.push_back(static_cast<char>((*high << 4) | *low));
                // The loop's own step passes the third character. Decoded bytes are not scanned
                // again: "%2541" gives "%41", not "A".
                i += 2;
                continue;
            }
        }
        output.push_back(input[i]);
    }
    return output;
}

} // namespace tervak::net
