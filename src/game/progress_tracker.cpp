#include "game/progress_tracker.h"

#include "base/percentage.h"
#include "game/byte_size_text.h"
#include "game/transfer_speed.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace tervak::game {

namespace {

using namespace std::chrono_literals;

constexpr auto transfer_event_spacing = 150ms;
constexpr auto hash_event_spacing = 250ms;

// The goals of a first installation, each with its bit in the latch and the
// share of the total it waits for.
struct DownloadGoal {
    std::uint8_t bit;
    unsigned percent;
    std::string_view name;
};
constexpr std::array<DownloadGoal, 3> download_goals { {
    { 1, 25, "GameDownload25" },
    { 2, 50, "GameDownload50" },
    { 4, 75, "GameDownload75" },
} };

// Products of a 64-bit count and a percentage need more than 64 bits.
__extension__ typedef unsigned __int128 WideCount;

using base::percent_of;

MonotonicInstant one_second_before(MonotonicInstant now)
{
    if (now < MonotonicInstant::min() + 1s)
        return now;
    return now - 1s;
}

using InstantCount = MonotonicInstant::rep;

InstantCount count_of(MonotonicInstant instant) { return instant.time_since_epoch().count(); }

MonotonicInstant instant_of(InstantCount count)
{
    return MonotonicInstant(MonotonicInstant::duration(count));
}

// Whether an event may go out at `now`: a throttled one only when the latest
// event is at least `spacing` old. An event that goes out becomes the latest.
// The latest instant is shared by every job of the operation without a lock,
// so that a report that is not due costs no wait.
bool take_turn(std::atomic<InstantCount>& last_emit, MonotonicInstant now, ReportMode mode,
    std::chrono::nanoseconds spacing)
{
    auto last = last_emit.load();
    for (;;) {
        if (mode == ReportMode::throttled && elapsed_between(instant_of(last), now) < spacing)
            return false;
        auto const latest = std::max(last, count_of(now));
        if (last_emit.compare_exchange_weak(last, latest))
            return true;
    }
}

} // namespace

struct ProgressTracker::Shared {
    explicit Shared(MonotonicClock const& clock_in)
        : clock(clock_in)
        , speed(clock_in.now())
        , last_emit(count_of(one_second_before(clock_in.now())))
        , speed_settled_until(count_of(speed.next_change()))
    {
    }

    MonotonicClock const& clock;
    std::atomic<std::uint64_t> completed_bytes { 0 };
    // Bytes received from the network in this operation; only the speed reads it.
    std::atomic<std::uint64_t> transferred_bytes { 0 };
    std::mutex speed_mutex;
    TransferSpeed speed; // guarded by speed_mutex
    // The instant of the latest throttled event, shared by both throttles.
    std::atomic<InstantCount> last_emit;
    // Until when the speed changes with no block (its next_change after the
    // last update): a block before it and before the next event is due needs
    // neither the lock nor an event, only its counters.
    std::atomic<InstantCount> speed_settled_until;
    // Held only to hand one event over: the count of the latest event handed
    // over, so that none with a lower count follows it.
    std::mutex send_mutex;
    std::uint64_t sent_bytes = 0; // guarded by send_mutex
};

ProgressTracker::ProgressTracker(std::shared_ptr<core::EventEmitter> emitter, std::shared_ptr<Shared> shared,
    std::uint64_t total_bytes, std::optional<ProgressWorkflow> workflow,
    std::optional<ProgressActivity> activity)
    : m_emitter(std::move(emitter))
    , m_shared(std::move(shared))
    , m_total_bytes(total_bytes)
    , m_workflow(workflow)
    , m_activity(activity)
{
}

std::uint64_t ProgressTracker::completed_bytes() const { return m_shared->completed_bytes.load(); }

double ProgressTracker::percent() const
{
    return percent_of(std::min(completed_bytes(), m_total_bytes), m_total_bytes);
}

std::uint64_t ProgressTracker::counted_through() const { return m_share ? m_share->load() : 0; }

void ProgressTracker::add_completed(std::uint64_t bytes) const
{
    m_shared->completed_bytes.fetch_add(bytes);
    if (m_share)
        m_share->fetch_add(bytes);
}

Result<void> ProgressTracker::send(ProgressPayload payload, ReportMode mode) const
{
    auto const written = [&](std::uint64_t done) -> Result<json::JsonText> {
        payload.progress = percent_of(done, m_total_bytes);
        payload.completed_bytes = done;
        return progress_payload_json(payload);
    };
    payload.workflow = m_workflow;
    payload.stage = ProgressStage::files;
    payload.activity = m_activity;
    payload.indeterminate = false;
    payload.total_bytes = m_total_bytes;
    auto const done = std::min(completed_bytes(), m_total_bytes);
    auto text = TRY_WITH_PREFIX("Не удалось отправить прогресс: ", written(done));
    std::lock_guard const lock(m_shared->send_mutex);
    if (done < m_shared->sent_bytes) {
        if (mode == ReportMode::throttled)
            return {};
        // Rare (another job counted and sent in between): written again
        // here, the one place that knows the count it must not fall below.
        text = TRY_WITH_PREFIX("Не удалось отправить прогресс: ", written(m_shared->sent_bytes));
    }
    m_shared->sent_bytes = std::max(done, m_shared->sent_bytes);
    return emit_progress_json(*m_emitter, std::move(text));
}

void ProgressTracker::raise_due_download_goals() const
{
    if (!m_goal_handle || m_total_bytes == 0)
        return;
    WideCount const done = std::min(completed_bytes(), m_total_bytes);
    std::uint8_t reached = 0;
    for (auto const& goal : download_goals)
        if (done * 100 >= WideCount { m_total_bytes } * goal.percent)
            reached = static_cast<std::uint8_t>(reached | goal.bit);
    std::uint8_t const before = m_goal_latch->fetch_or(reached);
    for (auto const& goal : download_goals)
        if ((reached & goal.bit) != 0 && (before & goal.bit) == 0)
            (*m_goal_handle)(goal.name);
}

ProgressTracker new_progress_tracker(std::shared_ptr<core::EventEmitter> emitter, std::uint64_t total_bytes,
    std::optional<ProgressWorkflow> workflow, std::optional<ProgressActivity> activity,
    MonotonicClock const& clock)
{
    return ProgressTracker(std::move(emitter), std::make_shared<ProgressTracker::Shared>(clock), total_bytes,
        workflow, activity);
}

ProgressTracker attach_goal_handle(ProgressTracker tracker, GoalEmitter goals)
{
    tracker.m_goal_handle = std::make_shared<GoalEmitter const>(std::move(goals));
    tracker.m_goal_latch = std::make_shared<std::atomic<std::uint8_t>>(0);
    return tracker;
}

ProgressTracker clone_progress_tracker(ProgressTracker const& tracker) { return tracker; }

ProgressTracker counting_share(ProgressTracker const& tracker)
{
    auto share = tracker;
    share.m_share = std::make_shared<std::atomic<std::uint64_t>>(0);
    return share;
}

Result<void> report_checking_progress(
    ProgressTracker const& tracker, std::uint64_t bytes, std::string message)
{
    tracker.add_completed(bytes);
    return tracker.send({ .phase = "checking_files", .message = std::move(message) }, ReportMode::forced);
}

Result<void> report_download_progress(
    ProgressTracker const& tracker, std::uint64_t bytes, std::string message)
{
    if (bytes != 0)
        tracker.add_completed(bytes);
    return tracker.send(
        { .phase = "downloading", .message = std::move(message), .speed_bytes_per_second = 0 },
        ReportMode::forced);
}

Result<void> report_transfer_progress(
    ProgressTracker const& tracker, std::uint64_t bytes, std::string message, ReportMode mode)
{
    auto& shared = *tracker.m_shared;
    tracker.add_completed(bytes);
    shared.transferred_bytes.fetch_add(bytes);
    tracker.raise_due_download_goals();

    auto const now = shared.clock.now();
    if (mode == ReportMode::throttled && now < instant_of(shared.speed_settled_until.load())
        && elapsed_between(instant_of(shared.last_emit.load()), now) < transfer_event_spacing)
        return {};
    SpeedReading speed;
    {
        std::lock_guard const lock(shared.speed_mutex);
        auto const done = std::min(tracker.completed_bytes(), tracker.m_total_bytes);
        speed = shared.speed.update(now, shared.transferred_bytes.load(), tracker.m_total_bytes - done);
        shared.speed_settled_until.store(count_of(shared.speed.next_change()));
        if (!take_turn(shared.last_emit, now, mode, transfer_event_spacing))
            return {};
    }
    // Built outside the speed lock: the other jobs' blocks do not wait for
    // this event.
    return tracker.send({ .phase = "downloading",
                            .message = std::move(message),
                            .speed_bytes_per_second = speed.bytes_per_second,
                            .estimated_remaining_seconds = speed.remaining_seconds },
        mode);
}

Result<void> report_hash_progress(FileCheckProgress const& file, std::uint64_t hashed_bytes, ReportMode mode)
{
    auto const& tracker = file.tracker;
    auto& shared = *tracker.m_shared;
    if (!take_turn(shared.last_emit, shared.clock.now(), mode, hash_event_spacing))
        return {};
    auto message = "Проверка файла " + std::to_string(file.index) + "/" + std::to_string(file.count) + ": "
        + file.path + " (" + format_byte_size(hashed_bytes) + " / " + format_byte_size(file.size) + ")";
    return tracker.send({ .phase = "checking_files", .message = std::move(message) }, mode);
}

Result<void> report_current_progress(ProgressTracker const& tracker, std::string phase, std::string message)
{
    return tracker.send({ .phase = std::move(phase), .message = std::move(message) }, ReportMode::forced);
}

} // namespace tervak::game
