/*
 * Runs launcher commands without a window and turns their callbacks into plain answers. Events and
 * opened addresses go to the caller's sink, and window requests fail. A command passes through the
 * dispatcher with a callback that fulfils a promise, while run blocks on its future. An exit
 * request only records a code for the caller to read.
 */
#include "headless_application.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <mutex>

namespace tervak::tools {

namespace {

constexpr std::string_view no_window_text = "no window main";

class HeadlessShell final : public game::ApplicationShell {
public:
    explicit HeadlessShell(EventSink sink)
        : m_sink(std::move(sink))
    {
    }

    Result<void> emit(std::string_view event, std::string payload) override
    {
        m_sink(event, payload);
        return {};
    }

    Result<void> request_main_window(game::WindowRequest) override { return failure(std::string(no_window_text)); }

private:
    EventSink m_sink;
};

class SinkBrowser final : public account::BrowserOpener {
public:
    explicit SinkBrowser(EventSink sink)
        : m_sink(std::move(sink))
    {
    }

    Result<void> open_url(std::string const& address) override
    {
        // The payload has to be JSON text, so the address is dumped as a quoted, escaped string.
        m_sink(browser_open_event, nlohmann::json(address).dump());
        return {};
    }

private:
    EventSink m_sink;
};

class NoMainWindow final : public account::MainWindow {
public:
    bool exists() const override { return false; }
    Result<void> show() override { return failure(std::string(no_window_text)); }
    Result<void> set_focus() override { return failure(std::string(no_window_text)); }
};

} // namespace

// Declared in the order of construction; the runner is last, so that its
// tasks end before anything they use goes away.
struct HeadlessApplication::Parts {
    // The exit callback captures `this`, so a Parts object must stay at one address; holding it
    // through a unique_ptr sees to that.
    explicit Parts(HeadlessOptions options)
        : shell(std::make_shared<HeadlessShell>(options.sink))
        , browser(options.sink)
        , account { .events = *shell, .browser = browser, .window = window, .sign_in = options.sign_in }
        , context { .application = shell,
            .account = account,
            .request_exit = [this](int code) { exit_code = code; },
            .game_client = options.game_client }
        , table(context)
    {
    }

    std::shared_ptr<HeadlessShell> shell;
    SinkBrowser browser;
    NoMainWindow window;
    account::AccountContext account;
    // -1 means that no exit was asked for. Atomic, because a command may set it from a task
    // thread.
    std::atomic<int> exit_code { -1 };
    commands::CommandContext context;
    commands::CommandTable table;
    commands::ThreadTaskRunner runner;
};

HeadlessApplication::HeadlessApplication(HeadlessOptions options)
    : m_parts(std::make_unique<Parts>(std::move(options)))
{
}

// Defaulted here, where Parts is complete, as unique_ptr needs for deleting it.
HeadlessApplication::~HeadlessApplication() = default;

std::optional<commands::CommandAnswer> HeadlessApplication::run(std::string name, nlohmann::ordered_json arguments)
{
    // Shared with the callback, so the promise lives as long as the callback does.
    auto answered = std::make_shared<std::promise<commands::CommandAnswer>>();
    auto answer = answered->get_future();
    commands::Invocation invocation { std::move(name), std::move(arguments),
        [answered](commands::CommandAnswer value) { answered->set_value(std::move(value)); } };
    // A declined command returns before the future is waited on, since no answer would come.
    if (commands::dispatch_command(m_parts->table, std::move(invocation), m_parts->runner)
        == commands::DispatchOutcome::Declined)
        return std::nullopt;
    return answer.get();
}

commands::CommandTable const& HeadlessApplication::table() const { return m_parts->table; }

std::optional<int> HeadlessApplication::requested_exit() const
{
    int const code = m_parts->exit_code.load();
    // A requested 0 is reported as 0, while a negative code reads as no request.
    if (code < 0)
        return std::nullopt;
    return code;
}

} // namespace tervak::tools
