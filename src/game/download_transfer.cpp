#include "game/download_transfer.h"

#include "game/cancellation_races.h"
#include "game/download_flags.h"
#include "game/download_pacing.h"
#include "platform/writable_file.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace tervak::game {

namespace {

// Why the request's stop check ended the transfer.
enum class StopReason { none, paused, cancelled, silent };

// The stop check of one request. Before the response head only a cancel
// stops it (a pause lets the send finish); from the head on a pause stops it
// too, so the connection is dropped while the player waits. A request given
// up by its parallel check, or silent for too long, stops as well.
class RequestWatch {
public:
    explicit RequestWatch(DownloadEnvironment const& environment)
        : m_environment(environment)
        , m_last_activity(environment.timing.clock->now())
    {
    }

    bool should_stop()
    {
        if (m_reason != StopReason::none)
            return true;
        if (m_environment.timing.abandon.stop_requested())
            m_reason = StopReason::cancelled;
        else if (auto& watch = m_head_seen ? m_body_watch : m_send_watch; watch.should_stop())
            m_reason
                = watch.interruption() == Interruption::paused ? StopReason::paused : StopReason::cancelled;
        else if (elapsed_between(m_last_activity, m_environment.timing.clock->now())
            > m_environment.silence_limit)
            m_reason = StopReason::silent;
        return m_reason != StopReason::none;
    }

    void saw_head()
    {
        m_head_seen = true;
        saw_activity();
    }
    void saw_activity() { m_last_activity = m_environment.timing.clock->now(); }

    StopReason reason() const { return m_reason; }
    bool head_seen() const { return m_head_seen; }

private:
    DownloadEnvironment const& m_environment;
    FlagWatch m_send_watch { WatchedFlags::cancel };
    FlagWatch m_body_watch { WatchedFlags::pause_and_cancel };
    MonotonicInstant m_last_activity;
    bool m_head_seen = false;
    StopReason m_reason = StopReason::none;
};

// Blocks come as the connection delivers them, one TLS record (16 KiB) at a
// time: gathered up to this much, a small file is written in one call.
constexpr std::size_t write_batch = 128 * 1024;
// How long gathered blocks wait at most for more while the connection is
// quiet, so that a stalled or killed transfer leaves them in the partial file.
constexpr auto write_hold = std::chrono::milliseconds(100);

// Receives the response into the partial file. When it stops the transfer
// itself, `verdict` says what the loop does next. Blocks are gathered before
// they are written; write_held_blocks() writes those held too long, and
// write_gathered() puts all that is gathered into the file and must run
// before the request's outcome is acted on.
class PartialFileReceiver {
public:
    PartialFileReceiver(DownloadCall const& call, std::uint64_t& current_length, RetryAllowance& retries,
        RequestWatch& watch, Sha256Stream& digest)
        : m_call(call)
        , m_current_length(current_length)
        , m_retries(retries)
        , m_watch(watch)
        , m_digest(digest)
    {
    }

    net::ResponseFlow on_head(net::HttpResponseHead const& head)
    {
        m_watch.saw_head();
        auto const& path = m_call.file.path;
        switch (judge_response_status(head.status, m_current_length)) {
        case StatusVerdict::write_from_start:
            return open_partial(platform::WriteStart::truncate);
        case StatusVerdict::append:
            return open_partial(platform::WriteStart::append);
        case StatusVerdict::resume_refused:
            return stop_with(GiveUp {
                "Сервер не поддерживает докачку для " + path + ": ожидается HTTP 206 Partial Content" });
        case StatusVerdict::retry:
            return stop_with(RetryLater { unavailable_file_text(path, head.status) });
        case StatusVerdict::refuse:
            break;
        }
        return stop_with(GiveUp { unavailable_file_text(path, head.status) });
    }

    net::ResponseFlow on_block(std::span<std::byte const> block)
    {
        auto const& path = m_call.file.path;
        m_retries.renew();
        if (auto paced = pace_block(block.size(), m_call.environment.timing); !paced)
            return stop_with(GiveUp { std::move(paced).error() });
        if (auto written = gather(block); !written)
            return stop_with(GiveUp { "Не удалось записать " + path + ": " + written.error() });
        // Hashed while it is in hand, so that the finished file is not read
        // back for its check; a failed write above ends the call, so the
        // digest never runs ahead of or behind the file.
        m_digest.update(block);
        m_current_length += block.size();
        m_received += block.size();
        // The block stays written: the next call finds the partial file too
        // long and starts again from 0.
        if (m_current_length > m_call.file.size)
            return stop_with(GiveUp { "Сервер вернул слишком много данных для " + path });
        if (auto reported
            = report_block_written(m_call.emitter, m_call.progress, path, block.size(), m_current_length);
            !reported)
            return stop_with(GiveUp { std::move(reported).error() });
        m_watch.saw_activity();
        return net::ResponseFlow::proceed;
    }

    // After a body that ended: closes the partial file.
    RequestOutcome finish()
    {
        auto const& path = m_call.file.path;
        if (auto closed = m_partial ? m_partial->close() : Result<void> {}; !closed)
            return GiveUp { "Не удалось записать " + path + ": " + closed.error() };
        // A server that keeps answering with empty bodies would otherwise be
        // asked again at once, for ever.
        if (m_received == 0)
            return RetryLater { "Ошибка загрузки " + path
                + ": error reading response body: the response ended "
                  "without any data" };
        return BodyEnded {};
    }

    std::optional<RequestOutcome> const& verdict() const { return m_verdict; }

    // Called by the request's stop check, which also runs while the
    // connection is quiet: false when blocks held since longer than the hold
    // could not be written, and the verdict says so.
    bool write_held_blocks()
    {
        if (m_gathered.empty()
            || elapsed_between(m_gathered_at, m_call.environment.timing.clock->now()) < write_hold)
            return true;
        if (auto written = write_gathered(); !written) {
            stop_with(GiveUp { "Не удалось записать " + m_call.file.path + ": " + written.error() });
            return false;
        }
        return true;
    }

    // Writes what is gathered; afterwards the partial file holds every block
    // that the current length counts.
    Result<void> write_gathered()
    {
        if (m_gathered.empty())
            return {};
        auto written = m_partial->write_all(m_gathered);
        m_gathered.clear();
        return written;
    }

private:
    Result<void> gather(std::span<std::byte const> block)
    {
        if (m_gathered.size() + block.size() > write_batch)
            TRY(write_gathered());
        if (block.size() >= write_batch)
            return m_partial->write_all(block);
        if (m_gathered.capacity() == 0)
            m_gathered.reserve(std::min<std::uint64_t>(write_batch, m_call.file.size));
        if (m_gathered.empty())
            m_gathered_at = m_call.environment.timing.clock->now();
        m_gathered.insert(m_gathered.end(), block.begin(), block.end());
        return {};
    }

    net::ResponseFlow open_partial(platform::WriteStart start)
    {
        auto opened = m_call.environment.files->open_for_writing(m_call.partial, start);
        if (!opened)
            return stop_with(GiveUp { "Не удалось открыть временный файл: " + opened.error() });
        m_partial.emplace(std::move(*opened));
        return net::ResponseFlow::proceed;
    }

    net::ResponseFlow stop_with(RequestOutcome outcome)
    {
        m_verdict = std::move(outcome);
        return net::ResponseFlow::stop;
    }

    DownloadCall const& m_call;
    std::uint64_t& m_current_length;
    RetryAllowance& m_retries;
    RequestWatch& m_watch;
    Sha256Stream& m_digest;
    std::optional<platform::WritableFile> m_partial;
    std::vector<std::byte> m_gathered;
    MonotonicInstant m_gathered_at;
    std::uint64_t m_received = 0;
    std::optional<RequestOutcome> m_verdict;
};

std::string silence_text(DownloadCall const& call, bool head_seen)
{
    auto const seconds = std::to_string(call.environment.silence_limit.count());
    if (head_seen)
        return "Ошибка загрузки " + call.file.path + ": error reading response body: no data for " + seconds
            + " seconds";
    return "Не удалось скачать " + call.file.path + ": error sending request: no response for " + seconds
        + " seconds";
}

RequestOutcome outcome_of_stop(DownloadCall const& call, RequestWatch const& watch)
{
    switch (watch.reason()) {
    case StopReason::paused:
        return PausedMidway {};
    case StopReason::silent:
        return RetryLater { silence_text(call, watch.head_seen()) };
    case StopReason::cancelled:
    case StopReason::none:
        break;
    }
    return GiveUp { DOWNLOAD_CANCELLED_TEXT };
}

RequestOutcome outcome_of_error(DownloadCall const& call, net::HttpError const& error)
{
    auto const* const what = error.before_response() ? "Не удалось скачать " : "Ошибка загрузки ";
    return RetryLater { what + call.file.path + ": " + error.text };
}

} // namespace

RequestOutcome run_download_request(DownloadCall const& call, std::uint64_t& current_length,
    std::uint64_t span, RetryAllowance& retries, Sha256Stream& digest)
{
    auto request = net::HttpRequest::get(call.file.url);
    request.range = next_request_range(current_length, span, call.file.size);

    RequestWatch watch(call.environment);
    PartialFileReceiver receiver(call, current_length, retries, watch, digest);
    net::ResponseHandler const handler {
        .on_head = [&](net::HttpResponseHead const& head) { return receiver.on_head(head); },
        .on_block = [&](std::span<std::byte const> block) { return receiver.on_block(block); },
    };
    auto const sent = call.client.send(
        request, handler, [&] { return !receiver.write_held_blocks() || watch.should_stop(); });

    // Whatever stopped the request, the length goes on from what the file holds.
    auto const written = receiver.write_gathered();
    auto outcome = [&]() -> RequestOutcome {
        if (receiver.verdict())
            return *receiver.verdict();
        if (watch.reason() != StopReason::none)
            return outcome_of_stop(call, watch);
        if (!sent)
            return outcome_of_error(call, sent.error());
        return receiver.finish();
    }();
    if (!written && !std::holds_alternative<GiveUp>(outcome))
        return GiveUp { "Не удалось записать " + call.file.path + ": " + written.error() };
    return outcome;
}

} // namespace tervak::game
