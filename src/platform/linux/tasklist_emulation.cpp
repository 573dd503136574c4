/*
 * Answers a Windows `tasklist` command line from the processes running on Linux. The arguments are
 * read from left to right, and only when all are understood are the processes listed and
 * formatted. A refusal is a successful Result whose output has exit code 1; a failed Result means
 * that the listing failed.
 */
#include "platform/linux/tasklist_emulation.h"

#include "platform/tasklist_format.h"

#include <algorithm>
#include <optional>

namespace tervak::platform::linux_backend {

namespace {

// Changes only the bytes a to z, whatever the locale, so the bytes of other UTF-8 characters pass
// through unchanged.
std::string upper_ascii(std::string_view text)
{
    std::string upper(text);
    std::ranges::transform(upper, upper.begin(),
        [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    return upper;
}

// "IMAGENAME eq Tervak.exe" gives "Tervak.exe"; other filters are not emulated.
std::optional<std::string> image_name_filter(std::string_view filter)
{
    static constexpr std::string_view prefix = "IMAGENAME EQ ";
    // The prefix has 13 characters, and a filter no longer than that names no image and is
    // refused. Only the prefix is compared in upper case; the name keeps its own.
    if (filter.size() <= prefix.size() || upper_ascii(filter.substr(0, prefix.size())) != prefix)
        return std::nullopt;
    return std::string(filter.substr(prefix.size()));
}

ProcessOutput refusal(std::string const& message)
{
    return ProcessOutput { ExitStatus { 1, std::nullopt }, {}, "ERROR: " + message + "\r\n" };
}

ProcessOutput refusal_of_argument(std::string_view argument)
{
    return refusal(
        "Invalid argument/option - '" + std::string(argument) + "'.\r\nType \"TASKLIST /?\" for usage.");
}

} // namespace

bool is_tasklist(std::filesystem::path const& program)
{
    // The comparison heeds case, and a program given with a folder is not taken for the tool.
    return !program.has_parent_path() && (program == "tasklist" || program == "tasklist.exe");
}

Result<ProcessOutput> run_tasklist(std::span<std::string const> arguments)
{
    // A later /FI replaces an earlier one.
    std::optional<std::string> filter;
    bool csv = false;
    bool without_header = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        std::string const option = upper_ascii(arguments[index]);
        // Guards the look at the next argument: a "/FO" at the very end is refused.
        bool const has_value = index + 1 < arguments.size();
        if (option == "/NH") {
            without_header = true;
        } else if (option == "/FO" && has_value && upper_ascii(arguments[index + 1]) == "CSV") {
            csv = true;
            ++index;
        } else if (option == "/FI" && has_value && (filter = image_name_filter(arguments[index + 1]))) {
            ++index;
        } else {
            // Names the switch as it was typed, not its value: "/fo TABLE" is refused as '/fo'.
            return refusal_of_argument(arguments[index]);
        }
    }
    // Checked after the loop, so an argument not understood is reported before a missing /FO CSV.
    if (!csv)
        return refusal("Only the CSV format (/FO CSV) is available here.");
    auto const processes = TRY(list_running_processes());
    return ProcessOutput { ExitStatus { 0, std::nullopt },
        format_tasklist_csv(
            processes, filter ? std::optional<std::string_view>(*filter) : std::nullopt, without_header),
        {} };
}

} // namespace tervak::platform::linux_backend
