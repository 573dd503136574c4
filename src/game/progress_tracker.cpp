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

ProgressPayload ProgressTracker::snapshot(std::string phase, std::string message) const
{
    auto const done = std::min(completed_bytes(), m_total_bytes);
    return {
        .phase = std::move(phase),
        .progress = percent_of(done, m_total_bytes),
        .message = std::move(message),
        .workflow = m_workflow,
        .stage = ProgressStage::files,
        .activity = m_activity,
        .indeterminate = false,
        .completed_bytes = done,
        .total_bytes = m_total_bytes,
    };
}

void ProgressTracker::add_completed(std::uint64_t bytes) const { m_shared->completed_bytes.fetch_add(bytes); }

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

Result<void> report_checking_progress(
    ProgressTracker const& tracker, std::uint64_t bytes, std::string message)
{
    tracker.add_completed(bytes);
    return emit_progress(*tracker.m_emitter, tracker.snapshot("checking_files", std::move(message)));
}

Result<void> report_download_progress(
    ProgressTracker const& tracker, std::uint64_t bytes, std::string message)
{
    if (bytes != 0)
        tracker.add_completed(bytes);
    auto payload = tracker.snapshot("downloading", std::move(message));
    payload.speed_bytes_per_second = 0;
    return emit_progress(*tracker.m_emitter, std::move(payload));
}

Result<void> report_transfer_progress(
    ProgressTracker const& tracker, std::uint64_t bytes, std::string message, ReportMode mode)
{
    auto& shared = *tracker.m_shared;
    shared.completed_bytes.fetch_add(bytes);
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
    // Built and handed over outside the lock: the other jobs' blocks do not
    // wait for this event. Turns are at least 150 ms apart, so events still
    // leave in the order they were taken.
    auto payload = tracker.snapshot("downloading", std::move(message));
    payload.speed_bytes_per_second = speed.bytes_per_second;
    payload.estimated_remaining_seconds = speed.remaining_seconds;
    return emit_progress(*tracker.m_emitter, std::move(payload));
}

Result<void> report_hash_progress(FileCheckProgress const& file, std::uint64_t hashed_bytes, ReportMode mode)
{
    auto const& tracker = file.tracker;
    auto& shared = *tracker.m_shared;
    if (!take_turn(shared.last_emit, shared.clock.now(), mode, hash_event_spacing))
        return {};
    auto message = "Проверка файла " + std::to_string(file.index) + "/" + std::to_string(file.count) + ": "
        + file.path + " (" + format_byte_size(hashed_bytes) + " / " + format_byte_size(file.size) + ")";
    return emit_progress(*tracker.m_emitter, tracker.snapshot("checking_files", std::move(message)));
}

Result<void> report_current_progress(ProgressTracker const& tracker, std::string phase, std::string message)
{
    return emit_progress(tracker.emitter(), tracker.snapshot(std::move(phase), std::move(message)));
}

} // namespace tervak::game
