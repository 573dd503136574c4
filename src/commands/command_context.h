#pragma once

#include "account/account_context.h"
#include "game/application_shell.h"
#include "net/http_client.h"
#include "self_management/successor_start.h"

#include <functional>
#include <memory>
#include <stop_token>

namespace tervak::commands {

// What the wrappers need of the running application beyond the page's
// arguments. The shell (or the headless command host) makes one and keeps it,
// with everything it refers to, until the last task has ended.
struct CommandContext {
    // The application handle: events to the page, requests to the window "main".
    std::shared_ptr<game::ApplicationShell> application;
    // The account layer's share of the application.
    account::AccountContext& account;
    // Asks the application to end with this exit code (`exit_launcher`).
    std::function<void(int exit_code)> request_exit;
    // How the single-instance channel passes to a program that starts to
    // take over (another copy of the launcher, the updater); empty where there
    // is none.
    self_management::SuccessorStart successor {};
    // Requested once the launcher is quitting: the long commands stop.
    std::stop_token quitting {};
    // The client settings of the game's manifests and downloads; a test points
    // them at its own certificate authority.
    net::HttpClientOptions game_client {};
};

} // namespace tervak::commands
