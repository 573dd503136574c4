/*
 * Decides from the latest few end times whether the page loads again.
 */
#include "shell/page_process_ends.h"

#include <algorithm>

namespace tervak::shell {

AfterPageEnd PageProcessEnds::note_end(Clock::time_point now)
{
    if (m_count == m_ends.size()) {
        std::shift_left(m_ends.begin(), m_ends.end(), 1);
        --m_count;
    }
    m_ends[m_count++] = now;
    // Ends at 0, 30 and 59 seconds give up; a third at exactly 60 loads again.
    bool const keeps_ending = m_count == m_ends.size() && now - m_ends.front() < window_length;
    return keeps_ending ? AfterPageEnd::give_up : AfterPageEnd::load_again;
}

} // namespace tervak::shell
