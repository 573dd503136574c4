#pragma once

#include "core/hand_over_queue.h"
#include "json/json_text.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervak::shell {

// One event for the page with its payload.
struct PageEvent {
    std::string name;
    json::JsonText payload;
};

// The events on their way to the page, in the order they were emitted, from
// any thread. The page shows only the newest progress, and a long install
// emits hundreds of thousands of them: an event of the `newest_only` kind that
// still waits when the next one of its kind comes is replaced by it, as long
// as no other event came in between and both report one step of the work
// (`same_step`). So progress is never moved past another event, and every
// other event reaches the page, each one, in its place.
//
// A step's newest progress followed by another step's ends a delivery, and
// `next_is_another_step` tells the deliverer to give the page a frame before
// the next: the page draws what it is handed once, so each step, however
// short, shows for a frame at least instead of vanishing under the next.
//
// One delivery at a time takes what waits: `push` or `start_delivery`
// answers whether the caller must start one, `take` hands it the events, and
// `finish_delivery` ends it unless more wait. Events are pushed by the file
// jobs, three at a time, so a push takes no lock: the progress that gives way
// is dropped when the delivery takes the events, not when they come. All but
// `push` belong to the one thread that delivers.
//
// An answer to the page goes after the events emitted before it, each step
// in its delivery: `mark` notes what waits when the answer is ready, and
// `taken_through` tells when the deliveries have taken all of it.
class PageEventQueue {
public:
    // Whether two payloads of the `newest_only` kind report one step.
    using SameStep = std::function<bool(std::string_view, std::string_view)>;

    // Without `same_step`, every payload of the kind reports the same step.
    explicit PageEventQueue(std::string_view newest_only, SameStep same_step = {})
        : m_newest_only(newest_only)
        , m_same_step(std::move(same_step))
    {
    }

    // Queues an event. True when no delivery is under way: the caller starts
    // one, and later pushes answer false until it is finished.
    [[nodiscard]] bool push(std::string_view name, json::JsonText payload);
    // True when no delivery was under way: the caller starts one.
    [[nodiscard]] bool start_delivery();
    // What waits now, oldest first, up to the end of a step that another
    // step's progress follows; the rest waits for the next take.
    std::vector<PageEvent> take();
    // Ends the delivery under way when nothing waits; true when events wait
    // since `take`, and the delivery goes on with another `take`.
    [[nodiscard]] bool finish_delivery();
    // Whether the next take starts another step than the last one ended.
    [[nodiscard]] bool next_is_another_step();
    // The mark of everything pushed so far.
    [[nodiscard]] std::uint64_t mark();
    // Whether every event pushed before `mark` was taken, or gave way to a
    // newer one that was.
    [[nodiscard]] bool taken_through(std::uint64_t mark) const { return m_taken_through >= mark; }

private:
    // An event with the number, in the order of coming, of the newest event
    // it stands for.
    struct Numbered {
        PageEvent event;
        std::uint64_t ordinal;
    };

    // Moves what came into m_left, the progress that gives way dropped.
    void gather();
    bool replaces(PageEvent const& older, PageEvent const& newer) const;

    std::string const m_newest_only;
    SameStep const m_same_step;
    core::HandOverQueue<PageEvent> m_waiting;
    std::atomic<bool> m_delivering { false };
    // The delivering thread's: what came and was not taken yet, how many
    // came, the number of the newest taken and the newest progress taken.
    std::vector<Numbered> m_left;
    std::uint64_t m_gathered = 0;
    std::uint64_t m_taken_through = 0;
    std::optional<PageEvent> m_last_progress;
};

} // namespace tervak::shell
