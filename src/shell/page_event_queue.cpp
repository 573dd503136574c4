#include "shell/page_event_queue.h"

#include <iterator>
#include <utility>

namespace tervak::shell {

bool PageEventQueue::push(std::string_view name, json::JsonText payload)
{
    std::lock_guard const lock(m_mutex);
    if (name == m_newest_only && !m_waiting.empty() && m_waiting.back().name == m_newest_only)
        m_waiting.back().payload = std::move(payload);
    else
        m_waiting.push_back({ std::string(name), std::move(payload) });
    return !std::exchange(m_delivering, true);
}

std::vector<PageEvent> PageEventQueue::take()
{
    std::lock_guard const lock(m_mutex);
    std::vector<PageEvent> taken(
        std::make_move_iterator(m_waiting.begin()), std::make_move_iterator(m_waiting.end()));
    m_waiting.clear();
    return taken;
}

bool PageEventQueue::finish_delivery()
{
    std::lock_guard const lock(m_mutex);
    m_delivering = !m_waiting.empty();
    return m_delivering;
}

} // namespace tervak::shell
