#pragma once

// The launcher without a window: the application over the headless desktop,
// each command run to its answer. The command host prints the events; tests
// record them.

#include "app/application.h"
#include "headless_desktop.h"

#include <memory>
#include <optional>
#include <string>

namespace tervak::tools {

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
