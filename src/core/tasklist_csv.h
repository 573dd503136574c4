#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tervak::core {

// One line of `tasklist /FO CSV /NH` output: its first two fields.
struct TasklistRow {
    std::string image_name;
    std::string process_id; // as printed; empty when the line has one field only
};

// Reads tasklist's CSV output: decoded as UTF-8 with invalid sequences
// replaced, split into lines at "\n" (a "\r" before it dropped), each line
// trimmed of white space and split at ","; the first two fields are trimmed of
// white space and then of '"' at both ends. Blank lines give no row; the tool's
// "INFO: ..." line gives a row whose image name is that line.
std::vector<TasklistRow> parse_tasklist_csv(std::string_view output);

} // namespace tervak::core
