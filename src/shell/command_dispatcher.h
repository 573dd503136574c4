#pragma once

#include "commands/dispatcher.h"
#include "commands/invocation.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace tervak::shell {

// The application's commands as the page bridge reaches them.
class CommandDispatcher {
public:
    virtual ~CommandDispatcher() = default;
    // Runs the command `name`; `answer` is called exactly once, on any thread,
    // unless the name is not a command (Declined), when it is never called.
    virtual commands::DispatchOutcome dispatch(std::string name, nlohmann::ordered_json arguments,
        std::function<void(commands::CommandAnswer)> answer)
        = 0;
};

} // namespace tervak::shell
