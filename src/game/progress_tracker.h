#pragma once

#include "base/result.h"
#include "core/event_emitter.h"
#include "game/progress_payload.h"
#include "game/wait_timing.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tervak::game {

// Raises one analytics goal by name (`emit_analytics_goal` bound to the
// application); it never fails the caller.
using GoalEmitter = std::function<void(std::string_view goal)>;

struct FileCheckProgress;

enum class ReportMode {
    throttled, // dropped when the previous throttled event is too recent
    forced, // always sent
};

// The shared progress of one file operation (a check, a download, a patch
// run) that several file jobs report into at once. Copies share the byte
// counters, the speed state and the goal latch, so a report through any copy
// moves them all; each copy holds its own handle of the emitter.
//
// Its events leave in the order of their counts: each takes the count when
// it is built, outside every lock, and is handed over under a lock of the
// tracker's own that holds nothing but the hand-over. One overtaken there by
// an event with a higher count is stale: a throttled one is dropped (a newer
// one already told more), a forced one goes out with the higher count. So
// the bytes and the percent an operation reports never go back.
class ProgressTracker {
public:
    // The bytes counted so far; may exceed the total when a download is
    // counted again after a failed check.
    std::uint64_t completed_bytes() const;
    std::uint64_t total_bytes() const { return m_total_bytes; }
    // min(completed, total) ÷ max(total, 1) × 100, at most 100.
    double percent() const;
    std::optional<ProgressWorkflow> workflow() const { return m_workflow; }
    std::optional<ProgressActivity> activity() const { return m_activity; }

    // The bytes counted through this copy and the copies made of it since
    // counting_share made it; 0 for any other copy.
    std::uint64_t counted_through() const;

private:
    struct Shared;

    ProgressTracker(std::shared_ptr<core::EventEmitter> emitter, std::shared_ptr<Shared> shared,
        std::uint64_t total_bytes, std::optional<ProgressWorkflow> workflow,
        std::optional<ProgressActivity> activity);

    friend ProgressTracker new_progress_tracker(std::shared_ptr<core::EventEmitter>, std::uint64_t,
        std::optional<ProgressWorkflow>, std::optional<ProgressActivity>, MonotonicClock const&);
    friend ProgressTracker attach_goal_handle(ProgressTracker, GoalEmitter);
    friend Result<void> report_checking_progress(ProgressTracker const&, std::uint64_t, std::string);
    friend Result<void> report_download_progress(ProgressTracker const&, std::uint64_t, std::string);
    friend Result<void> report_transfer_progress(
        ProgressTracker const&, std::uint64_t, std::string, ReportMode);
    friend Result<void> report_hash_progress(FileCheckProgress const&, std::uint64_t, ReportMode);
    friend Result<void> report_current_progress(ProgressTracker const&, std::string, std::string);
    friend ProgressTracker counting_share(ProgressTracker const&);

    void add_completed(std::uint64_t bytes) const;
    void raise_due_download_goals() const;
    // Sends a "files" stage event with the tracker's workflow, activity,
    // percent and byte counts, taken now, keeping the events in the order of
    // their counts (see above).
    Result<void> send(ProgressPayload payload, ReportMode mode) const;

    std::shared_ptr<core::EventEmitter> m_emitter;
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<GoalEmitter const> m_goal_handle;
    std::shared_ptr<std::atomic<std::uint8_t>> m_goal_latch;
    // What counting_share keeps apart; none in a plain copy.
    std::shared_ptr<std::atomic<std::uint64_t>> m_share;
    std::uint64_t m_total_bytes = 0;
    std::optional<ProgressWorkflow> m_workflow;
    std::optional<ProgressActivity> m_activity;
};

// The progress context of one file being hashed.
struct FileCheckProgress {
    ProgressTracker tracker;
    std::string path; // the manifest path, shown in the message
    std::uint64_t index = 0; // from 1
    std::uint64_t count = 0;
    std::uint64_t size = 0; // the manifest's size of the file
};

// A tracker for `total_bytes` with both counters at 0, no goal handle and the
// speed window starting now; its first throttled event goes out at once.
// The clock must outlive the tracker and its copies.
ProgressTracker new_progress_tracker(std::shared_ptr<core::EventEmitter> emitter, std::uint64_t total_bytes,
    std::optional<ProgressWorkflow> workflow, std::optional<ProgressActivity> activity,
    MonotonicClock const& clock = system_monotonic_clock());

// The tracker raising "GameDownload25", "GameDownload50" and "GameDownload75"
// once each through `goals`, with a fresh latch (replacing an earlier one).
// Attached only for the install workflow.
ProgressTracker attach_goal_handle(ProgressTracker tracker, GoalEmitter goals);

// A copy sharing the counters, the speed state and the goal latch.
ProgressTracker clone_progress_tracker(ProgressTracker const& tracker);

// A copy that counts into the operation as any other and also keeps apart
// what it (and every copy made of it) counted: a file whose work reports
// through it learns its share of the count, and counts only the rest when it
// is done.
ProgressTracker counting_share(ProgressTracker const& tracker);

// Adds `bytes` to the completed bytes and sends a "checking_files" event.
// Fails with the text of `emit_progress`.
Result<void> report_checking_progress(
    ProgressTracker const& tracker, std::uint64_t bytes, std::string message);

// Adds `bytes` (a download's start or resume) and sends a "downloading" event
// with speed 0. Fails with the text of `emit_progress`.
Result<void> report_download_progress(
    ProgressTracker const& tracker, std::uint64_t bytes, std::string message);

// Counts one received block (both counters), raises due download goals,
// updates the speed and sends a "downloading" event with speed and remaining
// time, at most one every 150 ms across all copies unless forced. A block
// that neither changes the speed nor is due for an event takes no lock; the
// event is built after the speed lock is released, so no other job waits for
// it. Fails with the text of `emit_progress`.
Result<void> report_transfer_progress(
    ProgressTracker const& tracker, std::uint64_t bytes, std::string message, ReportMode mode);

// Sends "Проверка файла <i>/<n>: <path> (<hashed> / <size>)" as a
// "checking_files" event, at most one every 250 ms unless forced; changes no
// counter. Fails with the text of `emit_progress`.
Result<void> report_hash_progress(FileCheckProgress const& file, std::uint64_t hashed_bytes, ReportMode mode);

// Sends the tracker's current count with `phase` and `message` (the retry notice,
// "Проверка файла" before a hash); changes no counter. Fails with the text of
// `emit_progress`.
Result<void> report_current_progress(ProgressTracker const& tracker, std::string phase, std::string message);

} // namespace tervak::game
