/*
 * Wires one desktop into the account and command contexts, then passes each dispatched command to
 * the table and task runner.
 */
#include "stand_in_application.h"

#include "commands/dispatcher.h"

namespace tervak::launcher {

// The contexts and the table are built from earlier members, so the declaration order matters;
// m_desktop keeps the raw pointer in request_exit valid.
StandInApplication::StandInApplication(std::shared_ptr<shell::DesktopShell> desktop)
    : m_desktop(std::move(desktop))
    , m_account { .events = *m_desktop, .browser = *m_desktop, .window = *m_desktop }
    , m_context { .application = m_desktop,
        .account = m_account,
        .request_exit = [desktop = m_desktop.get()](int code) { desktop->request_exit(code); } }
    , m_table(m_context)
{
}

commands::DispatchOutcome StandInApplication::dispatch(
    std::string name, nlohmann::ordered_json arguments, std::function<void(commands::CommandAnswer)> answer)
{
    return commands::dispatch_command(
        m_table, commands::Invocation { std::move(name), std::move(arguments), std::move(answer) }, m_runner);
}

} // namespace tervak::launcher
