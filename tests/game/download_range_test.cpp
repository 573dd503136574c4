/*
 * Checks the arithmetic and the decisions behind fetching a file in byte ranges, without any
 * network. A span is worked out once per file, each range is then cut from the current offset, and
 * the status of the answer decides what becomes of its body. A counted allowance limits the
 * retries.
 */
#include "game/download_range.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace tervak::game;

namespace {

constexpr auto largest = std::numeric_limits<std::uint64_t>::max();

// Walks a file as a download would, taking each range to have arrived in full. Range ends are
// inclusive, hence the + 1: size 10 in chunks of 4 gives 0-3, 4-7 and 8-9. The loop ends because a
// span is at least one byte; an empty file gives no ranges.
std::vector<std::string> ranges_of_whole_file(std::uint64_t size, std::optional<std::uint64_t> chunk)
{
    std::vector<std::string> ranges;
    auto const span = request_span(size, chunk);
    for (std::uint64_t current = 0; current < size;) {
        auto const range = next_request_range(current, span, size);
        ranges.push_back(range.header_value());
        current = *range.last + 1;
    }
    return ranges;
}

} // namespace

TEST(DownloadRange, a_file_is_asked_for_in_spans_of_the_chunk_size)
{
    EXPECT_EQ(ranges_of_whole_file(2'500'000, 1'048'576),
        (std::vector<std::string> { "bytes=0-1048575", "bytes=1048576-2097151", "bytes=2097152-2499999" }));
    EXPECT_EQ(
        ranges_of_whole_file(10, 4), (std::vector<std::string> { "bytes=0-3", "bytes=4-7", "bytes=8-9" }));
    EXPECT_EQ(ranges_of_whole_file(10, std::nullopt), (std::vector<std::string> { "bytes=0-9" }));
}

TEST(DownloadRange, the_span_is_the_chunk_size_kept_between_one_byte_and_the_file_size)
{
    struct Case {
        std::uint64_t size;
        std::optional<std::uint64_t> chunk;
        std::uint64_t span;
    };
    // An empty file still has a span of 1, so the lower bound wins over the file size. The 99 only
    // labels a case without a chunk in a failure message.
    for (auto const& c : std::vector<Case> {
             { 10, std::nullopt, 10 },
             { 10, 4, 4 },
             { 10, 11, 10 }, // larger than the file: as none
             { 10, 0, 1 }, // 0: a single byte per request
             { 0, std::nullopt, 1 },
             { 0, 5, 1 },
             { largest, std::nullopt, largest },
         })
        EXPECT_EQ(request_span(c.size, c.chunk), c.span) << c.size << " / " << c.chunk.value_or(99);
}

TEST(DownloadRange, a_resumed_request_runs_from_the_bytes_on_disk_and_its_end_saturates)
{
    // The span would reach 10'999, but the range stops at the last byte of the file, 4999.
    EXPECT_EQ(next_request_range(1000, 10'000, 5000).header_value(), "bytes=1000-4999");
    // Offset plus span does not fit in 64 bits here. A wrapped sum would put the end before the
    // start; the saturated one is cut to the last byte, largest - 1.
    EXPECT_EQ(next_request_range(largest - 5, largest, largest).header_value(),
        "bytes=" + std::to_string(largest - 5) + "-" + std::to_string(largest - 1));
}

TEST(DownloadRange, the_status_decides_between_writing_appending_retrying_and_failing)
{
    struct Case {
        int status;
        std::uint64_t current;
        StatusVerdict verdict;
    };
    // The offset matters only for success codes: at 7, a 200 carries the file from its first byte,
    // and appending that would spoil what is on disk. 404, 408, 429 and the codes from 500 to 599
    // are retried, with 600 just outside; the other codes listed are refused.
    for (auto const& c : std::vector<Case> {
             { 206, 0, StatusVerdict::write_from_start },
             { 206, 7, StatusVerdict::append },
             { 200, 0, StatusVerdict::write_from_start },
             { 200, 7, StatusVerdict::resume_refused },
             { 204, 7, StatusVerdict::resume_refused },
             { 404, 0, StatusVerdict::retry },
             { 408, 7, StatusVerdict::retry },
             { 429, 0, StatusVerdict::retry },
             { 500, 0, StatusVerdict::retry },
             { 503, 7, StatusVerdict::retry },
             { 599, 0, StatusVerdict::retry },
             { 403, 0, StatusVerdict::refuse },
             { 416, 7, StatusVerdict::refuse },
             { 304, 0, StatusVerdict::refuse },
             { 600, 0, StatusVerdict::refuse },
         })
        EXPECT_EQ(judge_response_status(c.status, c.current), c.verdict) << c.status << " at " << c.current;
}

TEST(DownloadRange, an_unavailable_file_names_the_status_with_its_phrase)
{
    EXPECT_EQ(
        unavailable_file_text("Tervak/a.pak", 404), "Игровой файл недоступен (Tervak/a.pak): 404 Not Found");
    EXPECT_EQ(unavailable_file_text("a", 599), "Игровой файл недоступен (a): 599 <unknown status code>");
}

TEST(DownloadRange, the_allowance_gives_numbered_attempts_until_it_is_used_up_and_a_block_renews_it)
{
    RetryAllowance retries(transfer_retry_limit);
    for (std::uint8_t attempt = 1; attempt <= 5; ++attempt)
        EXPECT_EQ(retries.take(), attempt);
    EXPECT_EQ(retries.take(), std::nullopt);
    // Renewing gives back the whole allowance, so the numbering starts again at 1.
    retries.renew();
    EXPECT_EQ(retries.take(), 1);

    RetryAllowance integrity(integrity_retry_limit);
    EXPECT_EQ(integrity.take(), 1);
    EXPECT_EQ(integrity.take(), 2);
    EXPECT_EQ(integrity.take(), std::nullopt);
}
