#pragma once

#include "base/result.h"
#include "json/read.h"
#include "json/record.h"
#include "json/write.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

// The writer that goes straight from a record to its text, with no value tree
// in between: an event payload costs one string, and a manifest of many
// thousand files streams to its file in small pieces. The text is byte for
// byte what to_pretty or to_compact make of write_value's tree.
namespace tervak::json {

enum class Layout {
    compact, // answers and payloads: no white space at all
    pretty, // files: two-space indent, one member or element a line, no final line feed
};

// Where the text goes: collected whole, or handed to `flush` piece by piece
// (each piece at least `piece_size` bytes, the last one excepted). A failed
// flush is kept and stops every later one.
class TextOutput {
public:
    using Flush = std::function<Result<void>(std::string_view piece)>;

    TextOutput() = default;
    explicit TextOutput(Flush flush, std::size_t piece_size = 64 * 1024);

    void append(std::string_view text)
    {
        m_buffer.append(text);
        if (m_flush && m_buffer.size() >= m_piece_size)
            flush_buffer();
    }
    void append(char c)
    {
        m_buffer.push_back(c);
        if (m_flush && m_buffer.size() >= m_piece_size)
            flush_buffer();
    }

    // Hands over what is left; fails with the first failed flush's text.
    Result<void> finish();
    // The collected text of an output without a flush.
    std::string take() { return std::move(m_buffer); }

private:
    void flush_buffer();

    std::string m_buffer;
    Flush m_flush;
    std::size_t m_piece_size = 0;
    std::optional<std::string> m_failure;
};

template<class T>
Result<void> write_text(T const& value, Layout layout, TextOutput& out);

// The text of a value in one string.
template<class T>
Result<std::string> to_text(T const& value, Layout layout)
{
    TextOutput out;
    TRY(write_text(value, layout, out));
    return out.take();
}

// The compact text of a value as a JSON text; fails as write_text.
template<class T>
Result<JsonText> json_text_of(T const& value)
{
    return JsonText(TRY(to_text(value, Layout::compact)));
}

// Whether write_text would fail, found without writing: only a path that is not
// UTF-8 fails ("path contains invalid UTF-8 characters"), so a file can refuse
// a record before its first byte.
template<class T>
Result<void> check_writable(T const& value);

namespace text_detail {

void append_quoted(std::string_view text, TextOutput& out);
void append_number(std::uint64_t value, TextOutput& out);
void append_number(double value, TextOutput& out);
void append_value_tree(nlohmann::ordered_json const& value, Layout layout, int depth, TextOutput& out);
Result<void> check_path(std::filesystem::path const& path);

template<class T>
struct IsVector : std::false_type {
};
template<class T>
struct IsVector<std::vector<T>> : std::true_type {
};

template<class T>
constexpr bool may_fail_to_write();

template<class Fields>
struct AnyFieldMayFail;
template<class... Fields>
struct AnyFieldMayFail<std::tuple<Fields...>> {
    static constexpr bool value = (may_fail_to_write<typename Fields::member_type>() || ...);
};

// Only paths can fail, and only what holds one needs looking at.
template<class T>
constexpr bool may_fail_to_write()
{
    if constexpr (std::is_same_v<T, std::filesystem::path>)
        return true;
    else if constexpr (detail::IsOptional<T>::value || IsVector<T>::value)
        return may_fail_to_write<typename T::value_type>();
    else if constexpr (std::is_pointer_v<T>)
        return may_fail_to_write<std::remove_cv_t<std::remove_pointer_t<T>>>();
    else if constexpr (DescribedRecord<T>)
        return AnyFieldMayFail<std::remove_cvref_t<decltype(record_description<T>.fields)>>::value;
    else
        return false;
}

class TextWriter {
public:
    TextWriter(Layout layout, TextOutput& out)
        : m_layout(layout)
        , m_out(out)
    {
    }

    Result<void> write(std::string const& value)
    {
        append_quoted(value, m_out);
        return {};
    }
    Result<void> write(bool value)
    {
        m_out.append(value ? std::string_view("true") : std::string_view("false"));
        return {};
    }
    Result<void> write(std::uint8_t value) { return write_unsigned(value); }
    Result<void> write(std::uint32_t value) { return write_unsigned(value); }
    Result<void> write(std::uint64_t value) { return write_unsigned(value); }
    Result<void> write(double value)
    {
        append_number(value, m_out);
        return {};
    }
    Result<void> write(std::filesystem::path const& value)
    {
        TRY(check_path(value));
        append_quoted(value.native(), m_out);
        return {};
    }
    Result<void> write(nlohmann::ordered_json const& value)
    {
        append_value_tree(value, m_layout, m_depth, m_out);
        return {};
    }

    template<class T>
    Result<void> write(std::optional<T> const& value)
    {
        if (!value) {
            m_out.append("null");
            return {};
        }
        return write(*value);
    }

    // A record that borrows a value instead of holding a copy.
    template<class T>
    Result<void> write(T const* value)
    {
        if (!value) {
            m_out.append("null");
            return {};
        }
        return write(*value);
    }

    template<class T>
    Result<void> write(std::vector<T> const& values)
    {
        if (values.empty()) {
            m_out.append("[]");
            return {};
        }
        m_out.append('[');
        ++m_depth;
        bool first = true;
        for (auto const& value : values) {
            begin_item(first);
            TRY(write(value));
        }
        --m_depth;
        end_container(']');
        return {};
    }

    template<DescribedEnum T>
    Result<void> write(T value)
    {
        append_quoted(enum_name(value), m_out);
        return {};
    }

    template<DescribedRecord T>
    Result<void> write(T const& record)
    {
        bool first = true;
        ++m_depth;
        auto outcome = detail::for_each_written_field(
            record, [&](std::string_view name, auto const& member) -> Result<void> {
                if (first)
                    m_out.append('{');
                begin_item(first);
                append_quoted(name, m_out);
                m_out.append(m_layout == Layout::pretty ? std::string_view(": ") : std::string_view(":"));
                return write(member);
            });
        --m_depth;
        TRY(std::move(outcome));
        if (first)
            m_out.append("{}");
        else
            end_container('}');
        return {};
    }

private:
    template<class Unsigned>
    Result<void> write_unsigned(Unsigned value)
    {
        append_number(static_cast<std::uint64_t>(value), m_out);
        return {};
    }

    void begin_item(bool& first)
    {
        if (!first)
            m_out.append(',');
        first = false;
        new_line();
    }

    void end_container(char close)
    {
        new_line();
        m_out.append(close);
    }

    void new_line()
    {
        if (m_layout != Layout::pretty)
            return;
        m_out.append('\n');
        for (int i = 0; i < m_depth; ++i)
            m_out.append("  ");
    }

    Layout m_layout;
    TextOutput& m_out;
    int m_depth = 0;
};

template<class T>
Result<void> check_members(T const& value)
{
    if constexpr (!may_fail_to_write<T>())
        return {};
    else if constexpr (std::is_same_v<T, std::filesystem::path>)
        return check_path(value);
    else if constexpr (detail::IsOptional<T>::value || std::is_pointer_v<T>)
        return value ? check_members(*value) : Result<void> {};
    else if constexpr (IsVector<T>::value) {
        for (auto const& item : value)
            TRY(check_members(item));
        return {};
    } else {
        Result<void> outcome;
        std::apply(
            [&](auto const&... fields) {
                auto const check_field = [&](auto const& field) {
                    if (outcome && field.write_rule != WriteRule::Never)
                        outcome = check_members(value.*(field.member));
                };
                (check_field(fields), ...);
            },
            record_description<T>.fields);
        return outcome;
    }
}

} // namespace text_detail

template<class T>
Result<void> write_text(T const& value, Layout layout, TextOutput& out)
{
    text_detail::TextWriter writer(layout, out);
    return writer.write(value);
}

template<class T>
Result<void> check_writable(T const& value)
{
    return text_detail::check_members(value);
}

} // namespace tervak::json
