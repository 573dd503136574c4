#pragma once

#include "base/result.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>

namespace tervak::game {

// One file's step; it must end soon (as a cancel would end it) once `abandon`
// is requested.
using FileJobStep = std::function<Result<void>(std::stop_token const& abandon)>;

// Builds the step of the next file in list order, or none when the list is
// done. Called by one thread at a time.
using NextFileJob = std::function<std::optional<FileJobStep>()>;

// How far down the list a step may begin past the earliest step still
// running (built and not ended).
enum class StepReach {
    // Wherever fewer steps run than may: a slow step holds none back, as a
    // large download must not hold back the small files after it.
    any_free_place,
    // Fewer than `in_flight` places past it, so that however late a step
    // fails, at most `in_flight - 1` steps listed after it have begun: what
    // a failure must leave alone (a deletion) is never far behind it.
    within_in_flight,
};

// Runs the steps of a file list with at most `in_flight` running at once, on
// threads of their own: whenever fewer run and files remain (and `reach`
// lets the next begin), the next step is built and started. The first step
// that fails ends the run with its text: the steps still running are
// abandoned at once (also the one being built meanwhile, which gets an
// `abandon` already requested) and joined before this returns, and no
// further step is built. An `abandon` request from the caller passes on to
// every step (a run so abandoned fails with DOWNLOAD_CANCELLED_TEXT unless a
// step failed first). Fails with that first text; succeeds when every step did.
Result<void> run_file_jobs(NextFileJob const& next_job, std::size_t in_flight = 3,
    std::stop_token const& abandon = {}, StepReach reach = StepReach::any_free_place);

} // namespace tervak::game
