#pragma once

// The launcher without a window: what the shell gives the commands, with the
// page's events and the browser's addresses handed to one sink. The command
// host prints them; tests record them.

#include "account/account_context.h"
#include "commands/command_context.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "commands/task_runner.h"
#include "game/application_shell.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tervak::tools {

// Takes an event's name and its payload (JSON text). Called from any thread.
using EventSink = std::function<void(std::string_view event, std::string const& payload)>;

// The event under which the host reports an address it would open in the browser.
inline constexpr std::string_view browser_open_event = "browser://open";

struct HeadlessOptions {
    EventSink sink;
    // The client settings of the game's downloads (a test CDN's authority).
    net::HttpClientOptions game_client {};
    account::SignInSettings sign_in {};
};

class HeadlessApplication {
public:
    explicit HeadlessApplication(HeadlessOptions options);
    ~HeadlessApplication();

    // Runs one command to its answer (long ones on a task thread); none when
    // the name is not one of the commands.
    std::optional<commands::CommandAnswer> run(std::string name, nlohmann::ordered_json arguments);

    // The exit code a command asked for (exit_launcher), if any.
    std::optional<int> requested_exit() const;

    commands::CommandTable const& table() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace tervak::tools
