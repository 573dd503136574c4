#include "core/debqa_log.h"

#include "core/data_folder.h"
#include "core/data_folder_ownership.h"
#include "core/persisted_state.h"
#include "core/text_file.h"
#include "core/text_trim.h"
#include "platform/file_append.h"
#include "platform/file_system.h"

namespace tervak::core {

namespace {

// Drops "user:password@" from "scheme://user:password@host/...": a tester's
// log is shared more freely than the launcher's settings.
std::string without_credentials(std::string_view address)
{
    auto const scheme_end = address.find("://");
    if (scheme_end == std::string_view::npos)
        return std::string(address);
    auto const authority_start = scheme_end + 3;
    auto const authority_end = address.find_first_of("/\\?#", authority_start);
    auto const authority = address.substr(authority_start, authority_end - authority_start);
    auto const at = authority.rfind('@');
    if (at == std::string_view::npos)
        return std::string(address);
    auto const after_credentials = authority_start + at + 1;
    return std::string(address.substr(0, authority_start)) + std::string(address.substr(after_credentials));
}

std::uint64_t now_in_unix_seconds() { return unix_seconds(std::chrono::system_clock::now()); }

// Every failure on the way loses the entry and nothing else: a tester's log
// must never change what the launcher does.
void append_to_data_folder_log(std::string_view log_name, std::string const& entry)
{
    auto const data_dir = launcher_data_dir();
    if (!data_dir)
        return;
    (void)create_data_folder(*data_dir);
    (void)platform::append_to_file(*data_dir / log_name, entry);
}

} // namespace

bool is_debqa_enabled()
{
    auto const path = state_file_path();
    if (!path)
        return false;
    auto const text = read_text_file(*path);
    if (!text)
        return false;
    auto const state = parse_persisted_state(*text);
    return state && state->debqa_enabled();
}

void log_debqa_network(std::string_view method, std::string_view address, std::optional<int> status,
    std::chrono::nanoseconds elapsed, std::string_view detail)
{
    if (!is_debqa_enabled())
        return;
    auto const line = debqa_network_line(now_in_unix_seconds(), method, address, status, elapsed, detail);
    append_to_data_folder_log(debqa_network_log_name, line);
}

void log_debqa_sensitive(std::string_view text)
{
    if (!is_debqa_enabled())
        return;
    append_to_data_folder_log(debqa_sensitive_log_name, debqa_sensitive_block(now_in_unix_seconds(), text));
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point time)
{
    auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::string address_for_log(std::string_view address)
{
    return without_credentials(address.substr(0, address.find('?')));
}

std::string debqa_network_line(std::uint64_t time, std::string_view method, std::string_view address,
    std::optional<int> status, std::chrono::nanoseconds elapsed, std::string_view detail)
{
    auto const status_text = status ? std::to_string(*status) : std::string("error");
    auto const outcome = "status=" + status_text + " " + std::string(detail);
    auto const milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    std::string line = std::to_string(time);
    line += ' ';
    line += method;
    line += ' ';
    line += address_for_log(address);
    line += ' ';
    line += std::to_string(milliseconds);
    line += "ms ";
    line += trim_whitespace(outcome);
    line += '\n';
    return line;
}

std::string debqa_sensitive_block(std::uint64_t time, std::string_view text)
{
    std::string block = "\n===== " + std::to_string(time) + " =====\n";
    block += text;
    block += '\n';
    return block;
}

} // namespace tervak::core
