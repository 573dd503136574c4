#include "headless_application.h"

#include "game/discarded_backup.h"

#include <atomic>
#include <future>

namespace tervak::tools {

// Declared in the order of construction; the application is last, so that
// its long commands end before the desktop they use goes away.
struct HeadlessApplication::Parts {
    explicit Parts(HeadlessOptions options)
        : shell(std::make_shared<HeadlessShell>(options.sink))
        , browser(options.sink)
        , application(app::Desktop { .shell = shell,
                          .browser = browser,
                          .window = window,
                          .request_exit = [this](int code) { exit_code = code; } },
              app::ApplicationSettings {
                  .game_client = std::move(options.game_client), .sign_in = std::move(options.sign_in) })
    {
    }

    std::shared_ptr<HeadlessShell> shell;
    SinkBrowser browser;
    NoMainWindow window;
    std::atomic<int> exit_code { -1 };
    app::Application application;
};

HeadlessApplication::HeadlessApplication(HeadlessOptions options)
    : m_parts(std::make_unique<Parts>(std::move(options)))
{
}

// A command host ends right after its one command: the old tree that the
// command's commit set aside is removed before it does.
HeadlessApplication::~HeadlessApplication()
{
    m_parts.reset();
    (void)game::UpdateAreaTurn::take();
}

std::optional<commands::CommandAnswer> HeadlessApplication::run(
    std::string name, nlohmann::ordered_json arguments)
{
    auto answered = std::make_shared<std::promise<commands::CommandAnswer>>();
    auto answer = answered->get_future();
    auto const outcome = m_parts->application.dispatch(std::move(name), std::move(arguments),
        [answered](commands::CommandAnswer value) { answered->set_value(std::move(value)); });
    if (outcome == commands::DispatchOutcome::Declined)
        return std::nullopt;
    return answer.get();
}

commands::CommandTable const& HeadlessApplication::table() const { return m_parts->application.table(); }

std::optional<int> HeadlessApplication::requested_exit() const
{
    int const code = m_parts->exit_code.load();
    if (code < 0)
        return std::nullopt;
    return code;
}

} // namespace tervak::tools
