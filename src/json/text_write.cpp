#include "json/text_write.h"

#include "base/utf8_validation.h"

#include <array>
#include <charconv>

namespace tervak::json {

TextOutput::TextOutput(Flush flush, std::size_t piece_size)
    : m_flush(std::move(flush))
    , m_piece_size(piece_size)
{
    m_buffer.reserve(piece_size + piece_size / 4);
}

void TextOutput::flush_buffer()
{
    if (!m_failure) {
        if (auto flushed = m_flush(m_buffer); !flushed)
            m_failure = std::move(flushed).error();
    }
    m_buffer.clear();
}

Result<void> TextOutput::finish()
{
    if (m_flush && !m_buffer.empty())
        flush_buffer();
    if (m_failure)
        return failure(*m_failure);
    return {};
}

namespace text_detail {

namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";

// The escape of one ASCII byte as the tree's writer makes it, or none when the
// byte stands for itself.
std::optional<std::string_view> short_escape(char c)
{
    switch (c) {
    case '\b':
        return "\\b";
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\f':
        return "\\f";
    case '\r':
        return "\\r";
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    default:
        return std::nullopt;
    }
}

} // namespace

void append_quoted(std::string_view text, TextOutput& out)
{
    // What is not UTF-8 the tree's writer replaces in its own way; such a text
    // (it never comes from a record) goes through it to stay the same.
    if (!base::is_valid_utf8(text)) {
        out.append(nlohmann::ordered_json(std::string(text))
                       .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        return;
    }
    out.append('"');
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto const byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        out.append(text.substr(plain_from, i - plain_from));
        plain_from = i + 1;
        if (auto const escape = short_escape(text[i])) {
            out.append(*escape);
            continue;
        }
        std::array<char, 6> const control { '\\', 'u', '0', '0', hex_digits[byte >> 4],
            hex_digits[byte & 0xF] };
        out.append(std::string_view(control.data(), control.size()));
    }
    out.append(text.substr(plain_from));
    out.append('"');
}

void append_number(std::uint64_t value, TextOutput& out)
{
    std::array<char, 20> digits {};
    auto const end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
}

void append_number(double value, TextOutput& out)
{
    // The tree's own number format (shortest round trip, "1.0" for whole
    // numbers, null for what JSON cannot hold); a number needs no tree.
    out.append(nlohmann::ordered_json(value).dump());
}

void append_value_tree(nlohmann::ordered_json const& value, Layout layout, int depth, TextOutput& out)
{
    if (layout == Layout::compact) {
        out.append(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        return;
    }
    // A line break of the dump is always between members, never inside a
    // string (the writer escapes those), so indenting after each one nests it.
    auto const text = value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::string const indent(static_cast<std::size_t>(depth) * 2, ' ');
    std::size_t from = 0;
    for (auto at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        out.append(std::string_view(text).substr(from, at + 1 - from));
        out.append(indent);
        from = at + 1;
    }
    out.append(std::string_view(text).substr(from));
}

Result<void> check_path(std::filesystem::path const& path)
{
    if (!base::is_valid_utf8(path.native()))
        return failure("path contains invalid UTF-8 characters");
    return {};
}

} // namespace text_detail

} // namespace tervak::json
