#include "shell/put_away_window.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace {

using tervak::shell::PutAwayStep;
using tervak::shell::PutAwayWindow;
using tervak::shell::TrayHost;

// What befalls the window, in order.
enum class Happening { put_away, brought_back, host_running, host_absent };

char const* name_of(PutAwayStep step)
{
    switch (step) {
    case PutAwayStep::none:
        return "none";
    case PutAwayStep::hide:
        return "hide";
    case PutAwayStep::minimise:
        return "minimise";
    }
    return "?";
}

// The step the window takes after each happening.
std::vector<std::string> steps_after(std::vector<Happening> const& happenings)
{
    PutAwayWindow window;
    std::vector<std::string> steps;
    for (auto const happening : happenings) {
        switch (happening) {
        case Happening::put_away:
            steps.push_back(name_of(window.put_away()));
            break;
        case Happening::brought_back:
            window.brought_back();
            steps.push_back("-");
            break;
        case Happening::host_running:
            steps.push_back(name_of(window.tray_host_changed(TrayHost::running)));
            break;
        case Happening::host_absent:
            steps.push_back(name_of(window.tray_host_changed(TrayHost::absent)));
            break;
        }
    }
    return steps;
}

struct Case {
    char const* name;
    std::vector<Happening> happenings;
    std::vector<std::string> steps;
};

void expect_each(std::span<Case const> cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(steps_after(c.happenings), c.steps);
    }
}

TEST(PutAwayWindow, hides_where_a_tray_host_runs_and_is_minimised_where_none_does)
{
    using enum Happening;
    Case const cases[] = {
        // The bus answers within moments of the start; a close before it
        // hides, as the launcher always did.
        { "before the bus has answered", { put_away }, { "hide" } },
        { "a host runs", { host_running, put_away }, { "none", "hide" } },
        { "no host runs", { host_absent, put_away }, { "none", "minimise" } },
        { "the host went", { host_running, host_absent, put_away }, { "none", "none", "minimise" } },
        { "a host came", { host_absent, host_running, put_away }, { "none", "none", "hide" } },
        // A window in sight stays as it is whatever the host does.
        { "in sight while the host comes and goes",
            { host_absent, put_away, brought_back, host_running, host_absent, host_running },
            { "none", "minimise", "-", "none", "none", "none" } },
        { "put away twice", { host_absent, put_away, put_away }, { "none", "minimise", "minimise" } },
    };
    expect_each(cases);
}

TEST(PutAwayWindow, a_window_that_stays_put_away_follows_the_tray_host)
{
    using enum Happening;
    Case const cases[] = {
        // An autostart before the panel at login: minimised, then in the
        // icon once the panel's host runs.
        { "the host comes after the window was minimised", { host_absent, put_away, host_running },
            { "none", "minimise", "hide" } },
        // The bus says no host after an early close had hidden the window:
        // it would have no way back but a second start.
        { "the bus answers after an early close", { put_away, host_absent }, { "hide", "minimise" } },
        { "the host goes while the window is in its icon", { host_running, put_away, host_absent },
            { "none", "hide", "minimise" } },
        { "a host that restarts", { host_running, put_away, host_absent, host_running },
            { "none", "hide", "minimise", "hide" } },
        { "the same answer again", { host_absent, put_away, host_absent }, { "none", "minimise", "none" } },
        { "brought back before the host came",
            { host_absent, put_away, brought_back, host_running, put_away },
            { "none", "minimise", "-", "none", "hide" } },
    };
    expect_each(cases);
}

} // namespace
