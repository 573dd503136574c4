#include "core/debqa_log.h"

#include "core/text_trim.h"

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
    return std::string(address.substr(0, authority_start)) + std::string(address.substr(authority_start + at + 1));
}

} // namespace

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
    std::optional<std::uint16_t> status, std::chrono::nanoseconds elapsed, std::string_view detail)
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
