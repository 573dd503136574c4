#include "core/debqa_log.h"

#include "base/ascii_characters.h"
#include "core/data_folder.h"
#include "core/data_folder_ownership.h"
#include "core/persisted_state.h"
#include "core/text_file.h"
#include "core/text_trim.h"
#include "platform/file_append.h"
#include "platform/file_system.h"

#include <optional>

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

using base::is_ascii_letter;

bool is_scheme_character(char c)
{
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Punctuation that closes the text around an address rather than the
// address itself, as in "(https://host/a?b): ...".
bool is_closing_punctuation(char c)
{
    return std::string_view(")]}>'\".,;:!").find(c) != std::string_view::npos;
}

// Where the address whose "://" stands at `separator` begins: at the first
// letter of its scheme; none when no scheme stands before it.
std::optional<std::size_t> scheme_start(std::string_view text, std::size_t separator)
{
    auto start = separator;
    while (start > 0 && is_scheme_character(text[start - 1]))
        --start;
    while (start < separator && !is_ascii_letter(text[start]))
        ++start;
    if (start == separator)
        return std::nullopt;
    return start;
}

// Every address in free text as address_for_log writes it. An address runs
// from its scheme to the first blank; closing punctuation at its end stays
// with the text.
std::string addresses_for_log(std::string_view text)
{
    std::string result;
    std::size_t copied = 0;
    for (auto separator = text.find("://"); separator != std::string_view::npos;) {
        auto end = text.find_first_of(" \t\r\n\f\v", separator);
        if (end == std::string_view::npos)
            end = text.size();
        if (auto const start = scheme_start(text, separator)) {
            auto address_end = end;
            while (address_end > separator + 3 && is_closing_punctuation(text[address_end - 1]))
                --address_end;
            result += text.substr(copied, *start - copied);
            result += address_for_log(text.substr(*start, address_end - *start));
            copied = address_end;
        }
        separator = text.find("://", end);
    }
    result += text.substr(copied);
    return result;
}

// The detail quotes what the HTTP client said, which names the whole address
// it was given, query and all; a tester's log may go anywhere, and a signed
// address grants what its signature grants. The request's own address is
// found as it is, blanks included; any other by its form.
std::string detail_for_log(std::string_view address, std::string_view detail)
{
    std::string text(detail);
    auto const logged = address_for_log(address);
    for (auto const& quoted : { std::string(address), without_credentials(address) }) {
        if (quoted.empty() || quoted == logged)
            continue;
        for (auto at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at + logged.size()))
            text.replace(at, quoted.size(), logged);
    }
    return addresses_for_log(text);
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
    auto const outcome = "status=" + status_text + " " + detail_for_log(address, detail);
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
