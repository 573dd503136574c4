#include "game/download_range.h"

#include "net/http_status.h"

#include <algorithm>
#include <limits>
#include <string>

namespace tervak::game {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b)
{
    return a > b ? a - b : 0;
}

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

std::uint64_t request_span(std::uint64_t size, std::optional<std::uint64_t> chunk_size)
{
    auto const span = chunk_size.value_or(size);
    if (span == 0)
        return 1;
    return std::min(span, std::max<std::uint64_t>(size, 1));
}

net::ByteRange next_request_range(std::uint64_t current_length, std::uint64_t span, std::uint64_t size)
{
    auto const end
        = std::min(saturating_sub(saturating_add(current_length, span), 1), saturating_sub(size, 1));
    return { .first = current_length, .last = end };
}

StatusVerdict judge_response_status(int status, std::uint64_t current_length)
{
    if (status == 206)
        return current_length > 0 ? StatusVerdict::append : StatusVerdict::write_from_start;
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

bool is_sha256_hex(std::string_view digest)
{
    return digest.size() == 64 && std::ranges::all_of(digest, is_hex_digit);
}

std::optional<std::uint8_t> RetryAllowance::take()
{
    if (used_ >= limit_)
        return std::nullopt;
    return ++used_;
}

} // namespace tervak::game
