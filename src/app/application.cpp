#include "app/application.h"

#include "commands/command_context.h"
#include "commands/task_runner.h"

namespace tervak::app {

// Declared in the order of construction; the runner is last, so that its
// tasks end before anything they use goes away.
struct Application::Services {
    Services(Desktop desktop, ApplicationSettings settings)
        : account { .events = *desktop.shell,
            .browser = desktop.browser,
            .window = desktop.window,
            .sign_in = std::move(settings.sign_in) }
        , context { .application = std::move(desktop.shell),
            .account = account,
            .request_exit = std::move(desktop.request_exit),
            .release_single_instance = std::move(desktop.release_single_instance),
            .game_client = std::move(settings.game_client) }
        , table(context)
    {
    }

    account::AccountContext account;
    commands::CommandContext context;
    commands::CommandTable table;
    commands::ThreadTaskRunner runner;
};

Application::Application(Desktop desktop, ApplicationSettings settings)
    : m_services(std::make_unique<Services>(std::move(desktop), std::move(settings)))
{
}

Application::~Application() = default;

commands::DispatchOutcome Application::dispatch(
    std::string name, nlohmann::ordered_json arguments, std::function<void(commands::CommandAnswer)> answer)
{
    commands::Invocation invocation { std::move(name), std::move(arguments), std::move(answer) };
    return commands::dispatch_command(m_services->table, std::move(invocation), m_services->runner);
}

commands::CommandTable const& Application::table() const { return m_services->table; }

account::AccountContext& Application::account() { return m_services->account; }

} // namespace tervak::app
