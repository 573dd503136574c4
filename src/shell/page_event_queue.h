#pragma once

#include "core/hand_over_queue.h"
#include "json/json_text.h"

#include <atomic>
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
// as no other event came in between. So progress is never moved past another
// event, and every other event reaches the page, each one, in its place.
//
// One delivery at a time takes what waits: `push` answers whether the caller
// must start one, `take` hands it the events, and `finish_delivery` ends it
// unless more came meanwhile. Events are pushed by the file jobs, three at a
// time, so a push takes no lock: the progress that gives way is dropped when
// the delivery takes the events, not when they come.
class PageEventQueue {
public:
    explicit PageEventQueue(std::string_view newest_only)
        : m_newest_only(newest_only)
    {
    }

    // Queues an event. True when no delivery is under way: the caller starts
    // one, and later pushes answer false until it is finished.
    [[nodiscard]] bool push(std::string_view name, json::JsonText payload);
    // What waits now, oldest first; the queue is then empty.
    std::vector<PageEvent> take();
    // Ends the delivery under way when nothing waits; true when events came
    // since `take`, and the delivery goes on with another `take`.
    [[nodiscard]] bool finish_delivery();

private:
    std::string const m_newest_only;
    core::HandOverQueue<PageEvent> m_waiting;
    std::atomic<bool> m_delivering { false };
};

} // namespace tervak::shell
