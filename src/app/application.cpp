#include "app/application.h"

#include "commands/command_context.h"
#include "commands/task_runner.h"
#include "game/discarded_backup.h"
#include "game/download_control.h"
#include "game/download_flags.h"

#include <stop_token>
#include <thread>

namespace tervak::app {

namespace {

constexpr auto cleanup_poll_interval = std::chrono::milliseconds(20);

} // namespace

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
            .successor = std::move(desktop.successor),
            .quitting = quit.get_token(),
            .game_client = std::move(settings.game_client) }
        , table(context)
    {
    }

    account::AccountContext account;
    std::stop_source quit;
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

bool Application::wind_down(std::chrono::milliseconds patience)
{
    auto const deadline = std::chrono::steady_clock::now() + patience;
    m_services->quit.request_stop();
    // Also the work that looks only at the cancel: the patch route's steps.
    game::cancel_game_download();
    if (!m_services->runner.wait_idle_until(deadline))
        return false;
    // The removal of a cancelled download runs on a thread of its own, which
    // says it has ended only through the flag.
    while (game::DOWNLOAD_CLEANUP_RUNNING.load()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(cleanup_poll_interval);
    }
    // So does the removal of the old tree that the last commit set aside;
    // what it has not removed by the deadline goes after the next commit.
    return game::UpdateAreaTurn::take_until(deadline).has_value();
}

commands::CommandTable const& Application::table() const { return m_services->table; }

account::AccountContext& Application::account() { return m_services->account; }

} // namespace tervak::app
