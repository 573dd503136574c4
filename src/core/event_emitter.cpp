#include "core/event_emitter.h"

namespace tervak::core {

QueuedEventEmitter::QueuedEventEmitter(Sink sink)
    : sink_(std::move(sink))
    , delivery_thread_([this] { deliver_until_closed(); })
{
}

QueuedEventEmitter::~QueuedEventEmitter()
{
    close();
    delivery_thread_.join();
}

Result<void> QueuedEventEmitter::emit(std::string_view event, std::string payload)
{
    {
        std::lock_guard const lock(mutex_);
        if (closed_)
            return failure("event queue is closed");
        if (delivery_failure_)
            return failure(*std::exchange(delivery_failure_, std::nullopt));
        queue_.emplace_back(std::string(event), std::move(payload));
    }
    queue_changed_.notify_one();
    return {};
}

void QueuedEventEmitter::close()
{
    {
        std::lock_guard const lock(mutex_);
        closed_ = true;
    }
    queue_changed_.notify_one();
}

void QueuedEventEmitter::deliver_until_closed()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        queue_changed_.wait(lock, [this] { return closed_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        auto const [event, payload] = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        auto delivered = sink_(event, payload);
        lock.lock();
        if (!delivered && !delivery_failure_)
            delivery_failure_ = std::move(delivered).error();
    }
}

} // namespace tervak::core
