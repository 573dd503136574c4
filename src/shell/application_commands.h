#pragma once

#include "app/application.h"
#include "shell/command_dispatcher.h"

namespace tervak::shell {

// The page's commands as the application runs them: the same dispatch the
// headless command host uses.
class ApplicationCommands final : public CommandDispatcher {
public:
    explicit ApplicationCommands(app::Application& application)
        : m_application(application)
    {
    }

    commands::DispatchOutcome dispatch(std::string name, nlohmann::ordered_json arguments,
        std::function<void(commands::CommandAnswer)> answer) override
    {
        return m_application.dispatch(std::move(name), std::move(arguments), std::move(answer));
    }

private:
    app::Application& m_application;
};

} // namespace tervak::shell
