#pragma once

#include "base/result.h"
#include "json/json_text.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace tervak::core {

// Where the events for the page go: the window of the desktop framework, or a
// test's recorder. Progress is emitted from inside the tracker's lock and from
// three file jobs at once, so an emitter hands the event over and returns; it
// never waits for the page.
class EventEmitter {
public:
    virtual ~EventEmitter() = default;

    // Hands over one event with its payload. Fails with the framework's error
    // text when the event cannot be handed over.
    virtual Result<void> emit(std::string_view event, json::JsonText payload) = 0;
};

// The emitter for a delivery that may block (a pipe, a window's own call):
// events are queued and delivered by a thread of its own, in the order they
// were emitted.
class QueuedEventEmitter final : public EventEmitter {
public:
    using Sink = std::function<Result<void>(std::string const& event, json::JsonText const& payload)>;

    explicit QueuedEventEmitter(Sink sink);
    // Delivers what is still queued, then stops the thread.
    ~QueuedEventEmitter() override;
    QueuedEventEmitter(QueuedEventEmitter const&) = delete;
    QueuedEventEmitter& operator=(QueuedEventEmitter const&) = delete;

    // Fails with the text of a delivery that failed since the previous call
    // (the event is then not queued), or with "event queue is closed" after
    // `close`.
    Result<void> emit(std::string_view event, json::JsonText payload) override;

    // Delivers what is queued and refuses every later event.
    void close();

private:
    void deliver_until_closed();

    Sink m_sink;
    std::mutex m_mutex;
    std::condition_variable m_queue_changed;
    std::deque<std::pair<std::string, json::JsonText>> m_queue;
    std::optional<std::string> m_delivery_failure;
    bool m_closed = false;
    std::thread m_delivery_thread; // last: it starts once the members above exist
};

} // namespace tervak::core
