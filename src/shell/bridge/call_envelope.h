#pragma once

#include "base/result.h"
#include "commands/invocation.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// The wire between page and shell: the page posts one envelope per call and
// receives one reply envelope, as JSON text.
namespace tervak::shell {

inline constexpr std::string_view framework_prefix = "plugin:";

struct CallEnvelope {
    // A framework service when it begins with "plugin:", else an application
    // command.
    std::string name;
    nlohmann::ordered_json arguments = nlohmann::ordered_json::object();

    bool is_framework_call() const { return name.starts_with(framework_prefix); }
};

// Reads {"kind": "invoke"|"plugin", "name": …, "args": {…}}; the kind must
// agree with the name. Fails with "malformed call: " and what is wrong.
Result<CallEnvelope> read_call_envelope(std::string_view text);

// {"ok":true,"value":…} or {"ok":false,"error":"…"}.
std::string reply_envelope(commands::CommandAnswer const& answer);

} // namespace tervak::shell
