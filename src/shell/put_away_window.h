#pragma once

// Where the window "main" goes when the launcher puts it away in the tray (a
// close with the close action "minimize-to-tray", the game's start, a start
// from autostart): out of sight where a tray host draws the launcher's icon,
// which brings it back, and minimised where none does, so that it stays in the
// dock, the task list and Alt+Tab instead of running on unseen with no way
// back. A window that stays put away follows the host: it hides once one
// appears (a panel that starts after the launcher at login) and is minimised
// again when it goes. UI thread only.
namespace tervak::shell {

// Whether a tray host runs, that is whether org.kde.StatusNotifierWatcher has
// an owner on the session bus; unknown until the bus has answered.
enum class TrayHost { unknown, running, absent };

// What the window is to do now: hide (unmapped, no longer the window
// manager's), minimise (mapped as an icon where it was hidden), or nothing.
enum class PutAwayStep { none, hide, minimise };

class PutAwayWindow {
public:
    // The launcher puts the window away: it hides, unless the bus has said
    // that no tray host runs, when it is minimised.
    PutAwayStep put_away();
    // The window is in sight again: the launcher restored, showed or focused
    // it, or the player restored it from the task list.
    void brought_back();
    // What the bus says of the tray host from here on; a window that stays
    // put away moves to where that host wants it.
    PutAwayStep tray_host_changed(TrayHost host);

private:
    PutAwayStep wanted() const
    {
        return m_host == TrayHost::absent ? PutAwayStep::minimise : PutAwayStep::hide;
    }

    TrayHost m_host = TrayHost::unknown;
    // How the window was put away; none while it is in sight.
    PutAwayStep m_placed = PutAwayStep::none;
};

} // namespace tervak::shell
