#include "shell/bridge/call_envelope.h"

#include "json/read.h"
#include "json/write.h"

namespace tervak::shell {

Result<CallEnvelope> read_call_envelope(std::string_view text)
{
    // Read by the project's reader, in time linear in the keys: an ordered
    // value parsed by nlohmann-json looks each key up in the ones before it.
    auto read = json::parse_document<nlohmann::ordered_json>(text, json::Input::Text);
    if (!read || !read->is_object())
        return failure("malformed call: not a JSON object");
    auto& document = *read;
    auto const kind = document.find("kind");
    auto const name = document.find("name");
    auto const arguments = document.find("args");
    if (kind == document.end() || !kind->is_string())
        return failure("malformed call: no kind");
    if (name == document.end() || !name->is_string() || name->get_ref<std::string const&>().empty())
        return failure("malformed call: no name");
    CallEnvelope envelope { .name = name->get<std::string>() };
    if (arguments != document.end() && !arguments->is_null()) {
        if (!arguments->is_object())
            return failure("malformed call: args is not an object");
        // The document goes with this call: its arguments move, not copy.
        envelope.arguments = std::move(*arguments);
    }
    std::string_view const expected = envelope.is_framework_call() ? "plugin" : "invoke";
    if (kind->get_ref<std::string const&>() != expected)
        return failure("malformed call: kind does not match " + envelope.name);
    return envelope;
}

std::string reply_envelope(commands::CommandAnswer const& answer)
{
    nlohmann::ordered_json reply = nlohmann::ordered_json::object();
    reply["ok"] = answer.has_value();
    if (answer)
        reply["value"] = *answer;
    else
        reply["error"] = answer.error();
    return json::to_compact(reply);
}

} // namespace tervak::shell
