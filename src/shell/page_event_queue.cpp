#include "shell/page_event_queue.h"

#include <utility>

namespace tervak::shell {

bool PageEventQueue::push(std::string_view name, json::JsonText payload)
{
    m_waiting.push({ std::string(name), std::move(payload) });
    return !m_delivering.exchange(true);
}

std::vector<PageEvent> PageEventQueue::take()
{
    auto waiting = m_waiting.take_all();
    std::vector<PageEvent> taken;
    taken.reserve(waiting.size());
    for (auto& event : waiting) {
        if (event.name == m_newest_only && !taken.empty() && taken.back().name == m_newest_only)
            taken.back() = std::move(event);
        else
            taken.push_back(std::move(event));
    }
    return taken;
}

bool PageEventQueue::finish_delivery()
{
    m_delivering.store(false);
    // An event pushed before the flag fell is seen here; one pushed after it
    // finds the flag down and starts a delivery of its own.
    return !m_waiting.empty() && !m_delivering.exchange(true);
}

} // namespace tervak::shell
