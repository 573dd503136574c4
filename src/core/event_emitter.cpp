/*
 * Queues events under m_mutex and passes them to the sink one at a time, in queue order, on a
 * single delivery thread. A sink failure comes back through a later emit, since the emit that
 * queued the event has already returned.
 */
#include "core/event_emitter.h"

namespace tervak::core {

// The thread starts during member initialization, so the members it uses must be declared before
// m_delivery_thread.
QueuedEventEmitter::QueuedEventEmitter(Sink sink)
    : m_sink(std::move(sink))
    , m_delivery_thread([this] { deliver_until_closed(); })
{
}

QueuedEventEmitter::~QueuedEventEmitter()
{
    close();
    m_delivery_thread.join();
}

Result<void> QueuedEventEmitter::emit(std::string_view event, json::JsonText payload)
{
    {
        std::lock_guard const lock(m_mutex);
        if (m_closed)
            return failure("event queue is closed");
        // Reports an earlier event's failure once and clears it; the event passed to this call is
        // not queued.
        if (m_delivery_failure)
            return failure(*std::exchange(m_delivery_failure, std::nullopt));
        m_queue.emplace_back(std::string(event), std::move(payload));
    }
    m_queue_changed.notify_one();
    return {};
}

void QueuedEventEmitter::close()
{
    {
        std::lock_guard const lock(m_mutex);
        m_closed = true;
    }
    m_queue_changed.notify_one();
}

void QueuedEventEmitter::deliver_until_closed()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_queue_changed.wait(lock, [this] { return m_closed || !m_queue.empty(); });
        // Empty after the wait means closed, so events queued before close() are still delivered.
        if (m_queue.empty())
            return;
        auto const [event, payload] = std::move(m_queue.front());
        m_queue.pop_front();
        // Unlocked so that emit can queue while the sink runs.
        lock.unlock();
        auto delivered = m_sink(event, payload);
        lock.lock();
        if (!delivered && !m_delivery_failure)
            m_delivery_failure = std::move(delivered).error();
    }
}

} // namespace tervak::core
