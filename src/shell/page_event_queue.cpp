#include "shell/page_event_queue.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

namespace tervak::shell {

bool PageEventQueue::push(std::string_view name, json::JsonText payload)
{
    m_waiting.push({ std::string(name), std::move(payload) });
    return start_delivery();
}

bool PageEventQueue::start_delivery() { return !m_delivering.exchange(true); }

bool PageEventQueue::replaces(PageEvent const& older, PageEvent const& newer) const
{
    return older.name == m_newest_only && newer.name == m_newest_only
        && (!m_same_step || m_same_step(older.payload.text(), newer.payload.text()));
}

void PageEventQueue::gather()
{
    for (auto& event : m_waiting.take_all()) {
        ++m_gathered;
        if (!m_left.empty() && replaces(m_left.back().event, event))
            m_left.back() = { std::move(event), m_gathered };
        else
            m_left.push_back({ std::move(event), m_gathered });
    }
}

std::vector<PageEvent> PageEventQueue::take()
{
    gather();
    // The first progress whose next progress is of another step ends this
    // delivery.
    std::size_t end = m_left.size();
    std::optional<std::size_t> last_progress;
    for (std::size_t i = 0; i < m_left.size(); ++i) {
        if (m_left[i].event.name != m_newest_only)
            continue;
        if (last_progress && !replaces(m_left[*last_progress].event, m_left[i].event)) {
            end = *last_progress + 1;
            break;
        }
        last_progress = i;
    }
    std::vector<PageEvent> taken;
    taken.reserve(end);
    for (std::size_t i = 0; i < end; ++i)
        taken.push_back(std::move(m_left[i].event));
    if (end > 0)
        m_taken_through = m_left[end - 1].ordinal;
    // The last progress taken always lies within this delivery.
    if (last_progress)
        m_last_progress = taken[*last_progress];
    m_left.erase(m_left.begin(), m_left.begin() + static_cast<std::ptrdiff_t>(end));
    return taken;
}

bool PageEventQueue::finish_delivery()
{
    if (!m_left.empty())
        return true;
    m_delivering.store(false);
    // An event pushed before the flag fell is seen here; one pushed after it
    // finds the flag down and starts a delivery of its own.
    return !m_waiting.empty() && !m_delivering.exchange(true);
}

bool PageEventQueue::next_is_another_step()
{
    gather();
    auto const next
        = std::ranges::find_if(m_left, [this](auto const& left) { return left.event.name == m_newest_only; });
    return next != m_left.end() && m_last_progress && !replaces(*m_last_progress, next->event);
}

std::uint64_t PageEventQueue::mark()
{
    gather();
    return m_gathered;
}

} // namespace tervak::shell
