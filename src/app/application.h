#pragma once

// The composition root: every service of the launcher built once over the
// desktop a front end supplies (the window, or the headless command host),
// and the commands of the page run against them.

#include "account/account_context.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "commands/invocation.h"
#include "game/application_shell.h"
#include "net/http_client.h"
#include "self_management/successor_start.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tervak::app {

// What the front end implements of the desktop. The shell handle carries the
// page's events and the requests to the window "main"; the browser and the
// window are the account layer's. Everything here must outlive the
// application.
struct Desktop {
    std::shared_ptr<game::ApplicationShell> shell;
    account::BrowserOpener& browser;
    account::MainWindow& window;
    // Ends the front end with this exit code (`exit_launcher`); called on the
    // thread that runs the command.
    std::function<void(int exit_code)> request_exit;
    // How the single-instance channel passes to a program that takes over
    // from this launcher (a copy of it, the updater); empty where the front
    // end holds none.
    self_management::SuccessorStart successor {};
};

// Where the services reach the network: the build's servers and trust, unless
// a test points them at its own.
struct ApplicationSettings {
    // The client settings of the game's manifests and downloads.
    net::HttpClientOptions game_client {};
    account::SignInSettings sign_in {};
};

class Application {
public:
    explicit Application(Desktop desktop, ApplicationSettings settings = {});
    // Waits for every long command still running.
    ~Application();
    Application(Application const&) = delete;
    Application& operator=(Application const&) = delete;

    // Runs the command `name` with its argument object. Inline and short
    // commands answer before this returns; long ones answer from a background
    // task. Declined, with `answer` never called, when the name is not one of
    // the commands: the front end then answers the page itself.
    commands::DispatchOutcome dispatch(std::string name, nlohmann::ordered_json arguments,
        std::function<void(commands::CommandAnswer)> answer);

    // For the end of the process: asks every running long command to stop,
    // the game's file work as the player's cancel stops it but keeping what it
    // has downloaded, so that the next start resumes, and waits until they
    // and a cleanup of a cancelled download have ended, at most `patience`.
    // True when nothing of theirs runs any more; false leaves the stragglers
    // running. No command should be dispatched afterwards.
    bool wind_down(std::chrono::milliseconds patience);

    commands::CommandTable const& table() const;
    // The account layer's view of the application: its events, browser and
    // window, for the start-up and the shell's handlers.
    account::AccountContext& account();

private:
    struct Services;
    std::unique_ptr<Services> m_services;
};

} // namespace tervak::app
