/*
 * Turns byte counts and a status code into the next step of a transfer; only the retry counter
 * keeps state between calls.
 */
#include "game/download_range.h"

#include "base/saturating.h"
#include "net/http_status.h"

#include <algorithm>
#include <string>

namespace tervak::game {

std::uint64_t request_span(std::uint64_t size, std::optional<std::uint64_t> chunk_size)
{
    auto const span = chunk_size.value_or(size);
    if (span == 0)
        return 1;
    return std::min(span, std::max<std::uint64_t>(size, 1));
}

net::ByteRange next_request_range(std::uint64_t current_length, std::uint64_t span, std::uint64_t size)
{
    // The last byte is inclusive, so both bounds subtract 1: length 100, span 50 and size 120 give
    // min(149, 119), which is bytes 100 to 119.
    auto const end = std::min(
        base::saturating_sub(base::saturating_add(current_length, span), 1), base::saturating_sub(size, 1));
    return { .first = current_length, .last = end };
}

StatusVerdict judge_response_status(int status, std::uint64_t current_length)
{
    if (status == 206)
        return current_length > 0 ? StatusVerdict::append : StatusVerdict::write_from_start;
    // Has to follow the 206 test, since 206 lies in this range too. Appending a whole body to a
    // partial file would repeat its start.
    if (status >= 200 && status <= 299)
        return current_length > 0 ? StatusVerdict::resume_refused : StatusVerdict::write_from_start;
    if (status == 404 || status == 408 || status == 429 || (status >= 500 && status <= 599))
        return StatusVerdict::retry;
    return StatusVerdict::refuse;
}

std::string unavailable_file_text(std::string_view path, int status)
{
    return "Игровой файл недоступен (" + std::string(path) + "): " + net::status_text(status);
}

std::optional<std::uint8_t> RetryAllowance::take()
{
    // Tested before counting, so m_used stops at the limit and cannot wrap.
    if (m_used >= m_limit)
        return std::nullopt;
    return ++m_used;
}

} // namespace tervak::game
