/*
 * Cuts process-list output into lines and keeps the first two comma-separated fields of each line
 * that is not blank.
 */
#include "core/tasklist_csv.h"

#include "base/utf8_validation.h"
#include "core/text_trim.h"

namespace tervak::core {

namespace {

std::string_view trim_quotes(std::string_view field)
{
    while (!field.empty() && field.front() == '"')
        field.remove_prefix(1);
    while (!field.empty() && field.back() == '"')
        field.remove_suffix(1);
    return field;
}

// White space must go first, since quotes are stripped only at the very ends; spaces inside the
// quotes stay.
std::string clean_field(std::string_view field) { return std::string(trim_quotes(trim_whitespace(field))); }

TasklistRow row_of(std::string_view line)
{
    auto const first_comma = line.find(',');
    if (first_comma == std::string_view::npos)
        return TasklistRow { clean_field(line), {} };
    std::string_view const rest = line.substr(first_comma + 1);
    // Without a second comma, find gives npos and substr takes all of rest; "a.exe","12","x" gives
    // a.exe and 12.
    return TasklistRow { clean_field(line.substr(0, first_comma)),
        clean_field(rest.substr(0, rest.find(','))) };
}

} // namespace

std::vector<TasklistRow> parse_tasklist_csv(std::string_view output)
{
    // The views below point into this copy, so it must outlive the loop; the rows own their
    // strings.
    std::string const text = base::to_utf8_lossy(output);
    std::vector<TasklistRow> rows;
    std::string_view remaining = text;
    while (!remaining.empty()) {
        auto const end = remaining.find('\n');
        std::string_view line = remaining.substr(0, end);
        remaining = end == std::string_view::npos ? std::string_view {} : remaining.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        line = trim_whitespace(line);
        if (!line.empty())
            rows.push_back(row_of(line));
    }
    return rows;
}

} // namespace tervak::core
