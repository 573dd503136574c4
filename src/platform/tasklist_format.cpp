/*
 * Builds the CSV rows of the processes that pass the filter, and puts the header in front only at
 * the end, so that an empty text still means nothing matched.
 */
#include "platform/tasklist_format.h"

#include "base/ascii_case.h"

#include <algorithm>

namespace tervak::platform {

namespace {

std::string quoted(std::string_view field)
{
    std::string text = "\"";
    for (char c : field) {
        // A quote inside a field is doubled: a"b becomes "a""b".
        if (c == '"')
            text += '"';
        text += c;
    }
    return text + '"';
}

// 12345 as "12,345", the grouping tasklist shows.
std::string grouped(std::uint64_t value)
{
    std::string digits = std::to_string(value);
    // Going from the right keeps the positions still to come valid: 1234567 gets commas at 4, then
    // at 1.
    for (auto at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

} // namespace

std::string format_tasklist_csv(std::span<RunningProcess const> processes,
    std::optional<std::string_view> image_filter, bool without_header)
{
    std::string text;
    for (auto const& process : processes) {
        if (image_filter && !base::equal_ignoring_ascii_case(process.image_name, *image_filter))
            continue;
        text += quoted(process.image_name) + "," + quoted(std::to_string(process.id)) + ",\"Console\",\"1\","
            + quoted(grouped(process.resident_kib) + " K") + "\r\n";
    }
    // This answer comes with or without the header.
    if (text.empty())
        return "INFO: No tasks are running which match the specified criteria.\r\n";
    if (without_header)
        return text;
    return "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\r\n" + text;
}

} // namespace tervak::platform
