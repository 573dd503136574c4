#include "shell/put_away_window.h"

namespace tervak::shell {

PutAwayStep PutAwayWindow::put_away()
{
    // Always the whole step, even where the window seems put away already:
    // hiding or minimising twice changes nothing.
    m_placed = wanted();
    return m_placed;
}

void PutAwayWindow::brought_back() { m_placed = PutAwayStep::none; }

PutAwayStep PutAwayWindow::tray_host_changed(TrayHost host)
{
    m_host = host;
    if (m_placed == PutAwayStep::none || m_placed == wanted())
        return PutAwayStep::none;
    m_placed = wanted();
    return m_placed;
}

} // namespace tervak::shell
