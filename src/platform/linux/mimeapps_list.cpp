/*
 * Sets or removes one type's default application in the text of a mimeapps.list, working on
 * strings alone and touching no file. Both edits split the text into lines, ask find_default where
 * the group and the type's entry stand, change the lines there and join them again. The indexes it
 * answers hold only until the lines change, so each edit looks once and then changes once.
 */
#include "platform/linux/mimeapps_list.h"

#include <optional>
#include <vector>

namespace tervak::platform::linux_backend {

namespace {

constexpr std::string_view defaults_group = "[Default Applications]";

std::string_view trimmed(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t");
    if (first == text.npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> lines_of(std::string_view text)
{
    std::vector<std::string> lines;
    // A newline at the very end leaves nothing to split, so "a\n" gives one line and "a\n\nb"
    // gives "a", "" and "b".
    while (!text.empty()) {
        auto const end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text = end == text.npos ? std::string_view {} : text.substr(end + 1);
    }
    return lines;
}

// Ends every line with a newline, also a last line that came without one.
std::string joined(std::vector<std::string> const& lines)
{
    std::string text;
    for (auto const& line : lines)
        text += line + "\n";
    return text;
}

struct DefaultsPlace {
    std::optional<std::size_t> group; // the group's header line
    std::size_t end = 0; // one past its last line with content
    std::optional<std::size_t> line; // the line that holds the type's default
};

DefaultsPlace find_default(std::vector<std::string> const& lines, std::string_view mime_type)
{
    DefaultsPlace place;
    bool inside = false;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        auto const line = trimmed(lines[index]);
        if (line.starts_with('[')) {
            // Only the first group of this name counts; a second header like it finds place.group
            // set, and its entries are passed over.
            inside = line == defaults_group && !place.group;
            if (inside) {
                place.group = index;
                place.end = index + 1;
            }
            continue;
        }
        // Blank lines do not move `end`. With the header at 0, an entry at 1, a blank line at 2
        // and the next group at 3, `end` is 2, and a new entry goes in before the blank line.
        if (!inside || line.empty())
            continue;
        place.end = index + 1;
        auto const equals = line.find('=');
        if (equals != line.npos && trimmed(line.substr(0, equals)) == mime_type && !place.line)
            place.line = index;
    }
    return place;
}

std::string_view first_listed(std::string_view line)
{
    // "text/html=a.desktop;b.desktop;" gives "a.desktop". The line must hold a '=', as each line
    // that find_default answers does.
    auto const value = trimmed(line.substr(line.find('=') + 1));
    return trimmed(value.substr(0, value.find(';')));
}

} // namespace

std::string with_default_application(
    std::string_view text, std::string_view mime_type, std::string_view desktop_id)
{
    auto lines = lines_of(text);
    auto const place = find_default(lines, mime_type);
    std::string const entry = std::string(mime_type) + "=" + std::string(desktop_id) + ";";
    if (place.line)
        lines[*place.line] = entry;
    else if (place.group)
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(place.end), entry);
    else {
        if (!lines.empty() && !trimmed(lines.back()).empty())
            lines.emplace_back();
        lines.emplace_back(defaults_group);
        lines.push_back(entry);
    }
    return joined(lines);
}

std::string without_default_application(
    std::string_view text, std::string_view mime_type, std::string_view desktop_id)
{
    auto lines = lines_of(text);
    auto const place = find_default(lines, mime_type);
    // The text goes back as it came, without the newline that joined would add at its end.
    if (!place.line || first_listed(lines[*place.line]) != desktop_id)
        return std::string(text);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*place.line));
    return joined(lines);
}

} // namespace tervak::platform::linux_backend
