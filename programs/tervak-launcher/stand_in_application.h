#pragma once

// The commands composed over the window's desktop, the same way the headless
// command host composes them, until the application layer's one
// composition takes its place.

#include "account/account_context.h"
#include "commands/command_context.h"
#include "commands/command_table.h"
#include "commands/task_runner.h"
#include "shell/command_dispatcher.h"
#include "shell/desktop_shell.h"

#include <memory>

namespace tervak::launcher {

class StandInApplication final : public shell::CommandDispatcher {
public:
    explicit StandInApplication(std::shared_ptr<shell::DesktopShell> desktop);
    // Waits for every long command still running.
    ~StandInApplication() override = default;

    commands::DispatchOutcome dispatch(std::string name, nlohmann::ordered_json arguments,
        std::function<void(commands::CommandAnswer)> answer) override;

private:
    std::shared_ptr<shell::DesktopShell> m_desktop;
    account::AccountContext m_account;
    commands::CommandContext m_context;
    commands::CommandTable m_table;
    // Last, so that its tasks end before anything they use goes away.
    commands::ThreadTaskRunner m_runner;
};

} // namespace tervak::launcher
