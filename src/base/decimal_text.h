#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

// Numbers that arrive as text (a process id in a file or folder name, an
// environment value) count only when the whole text is the number.
namespace tervak::base {

// The number `text` spells in decimal digits; none for an empty text, a sign,
// anything after the digits, or a value `Number` cannot hold.
template<class Number>
std::optional<Number> whole_decimal(std::string_view text)
{
    // from_chars reads a leading '-' for a signed Number; an empty text it
    // refuses itself.
    if (text.starts_with('-'))
        return std::nullopt;
    Number number {};
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

// A process id: a whole decimal number above 0.
inline std::optional<int> process_id_text(std::string_view text)
{
    auto const id = whole_decimal<int>(text);
    if (!id || *id <= 0)
        return std::nullopt;
    return id;
}

} // namespace tervak::base
