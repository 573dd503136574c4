#pragma once

#include "net/http_request.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The bookkeeping of one file download, free of any I/O: which bytes the next
// request asks for, what a response status lets the transfer do, and how many
// failures in a row it may still retry.
namespace tervak::game {

// The largest span of one request: `chunkSize` when the manifest gives one,
// else the whole size; never 0 (a chunk size of 0 asks for one byte at a
// time) and never more than the file (at least 1 byte for an empty file).
std::uint64_t request_span(std::uint64_t size, std::optional<std::uint64_t> chunk_size);

// The range of the next request: from the bytes already on disk to
// min(current + span − 1, size − 1), both sums saturating.
net::ByteRange next_request_range(std::uint64_t current_length, std::uint64_t span, std::uint64_t size);

// What a response status lets the transfer do.
enum class StatusVerdict {
    write_from_start, // the body is the file from byte 0: truncate the partial file
    append, // a 206 continuing the partial file
    resume_refused, // a 2xx other than 206 while resuming: the server ignored the Range
    retry, // 404, 408, 429 or 5xx: may pass
    refuse, // any other status: fails at once
};

StatusVerdict judge_response_status(int status, std::uint64_t current_length);

// The text of every refused or retried status for <path>:
// "Игровой файл недоступен (<path>): 503 Service Unavailable".
std::string unavailable_file_text(std::string_view path, int status);

// Consecutive failures that may still be retried: `take` answers the number
// of the attempt that follows (1 for the first retry) until `limit` retries
// are used up, then none; `renew` gives the whole allowance back.
class RetryAllowance {
public:
    explicit RetryAllowance(std::uint8_t limit)
        : m_limit(limit)
    {
    }

    std::optional<std::uint8_t> take();
    void renew() { m_used = 0; }
    std::uint8_t used() const { return m_used; }

private:
    std::uint8_t m_limit;
    std::uint8_t m_used = 0;
};

// Failed sends, retryable statuses and failed body reads share one allowance,
// renewed by every received block; a failed check of a finished download has
// its own.
inline constexpr std::uint8_t transfer_retry_limit = 5;
inline constexpr std::uint8_t integrity_retry_limit = 2;

} // namespace tervak::game
