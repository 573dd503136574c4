#pragma once

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace tervak::commands {

// What a command answers: a JSON value (null for a body without a result) or
// the body's failure text.
using CommandAnswer = Result<nlohmann::ordered_json>;

// One call of the page: a name, its argument object and a one-shot channel for
// the answer, which may be used from any thread.
struct Invocation {
    std::string name;
    nlohmann::ordered_json arguments = nlohmann::ordered_json::object();
    std::function<void(CommandAnswer)> answer;
};

} // namespace tervak::commands
