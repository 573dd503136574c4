/*
 * Carries one message of the page from its text to its reply. handle turns foreign origins away,
 * reads the envelope and picks one of two paths: framework names pass the grant check and reach
 * the window, dialog or opener services, while other names go to the application's dispatcher.
 * Both paths end in the same answer function, which wraps the outcome in a reply envelope and
 * posts it to the UI queue. Nothing here catches a missed or second answer, so each branch has to
 * answer once and then stop.
 */
#include "shell/bridge/page_bridge.h"

#include "commands/launcher_settings.h"
#include "platform/user_folders.h"

#include <memory>
#include <utility>

namespace tervak::shell {

namespace {

using Answer = std::function<void(commands::CommandAnswer)>;

// Success without a result becomes a JSON null, so the page receives {"ok":true,"value":null}.
commands::CommandAnswer done(Result<void> const& outcome)
{
    if (!outcome)
        return failure(outcome.error());
    return nlohmann::ordered_json(nullptr);
}

// A text member of an argument object, or none when it is absent or not text.
std::optional<std::string> text_member(nlohmann::ordered_json const& object, char const* key)
{
    auto const found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

} // namespace

void PageBridge::handle(std::string_view message, CallOrigin const& origin, ReplySink reply)
{
    // Every reply goes through the queue: after the events the call's own
    // work posted before it, in the order of posting.
    Answer answer = [ui = &m_parts.ui, reply = std::move(reply)](commands::CommandAnswer value) {
        // The envelope text is made at once, on the thread that answers; the posted task carries
        // only the finished string. The function holds the queue and the reply, not the bridge, so
        // the queue must outlive calls still unanswered.
        ui->post([reply, text = reply_envelope(value)] { reply(text); });
    };
    // Tested before the message is read, so a foreign document's text is never parsed.
    if (!origin.local) {
        answer(failure(std::string(foreign_page_refusal)));
        return;
    }
    auto call = read_call_envelope(message);
    if (!call) {
        answer(failure(call.error()));
        return;
    }
    if (call->is_framework_call()) {
        run_framework_call(*call, origin, std::move(answer));
        return;
    }
    // The dispatcher owns the answer from here, unless it declines the name.
    auto shared = std::make_shared<Answer>(std::move(answer));
    // The callback may run on another thread after this method has returned, so it shares
    // ownership of the answer. The arguments are moved away here, but the name is copied, because
    // the message below still needs it.
    auto const outcome = m_parts.commands.dispatch(call->name, std::move(call->arguments),
        [shared](commands::CommandAnswer value) { (*shared)(std::move(value)); });
    if (outcome == commands::DispatchOutcome::Declined)
        (*shared)(failure("command " + call->name + " not found"));
}

void PageBridge::run_framework_call(CallEnvelope const& call, CallOrigin const& origin, Answer answer)
{
    // Comes before the names are compared: a command without a grant is "not allowed" whether or
    // not a branch below serves it.
    if (auto granted = check_framework_grant(m_parts.grants, call.name, origin); !granted) {
        answer(failure(granted.error()));
        return;
    }
    std::string_view const name = call.name;
    if (name == "plugin:window|minimize")
        answer(done(m_parts.window.minimize()));
    else if (name == "plugin:window|close")
        answer(done(m_parts.window.request_close()));
    else if (name == "plugin:window|start_dragging")
        answer(done(m_parts.window.start_dragging()));
    else if (name == "plugin:window|internal_toggle_maximize")
        answer(done(m_parts.window.toggle_maximize()));
    else if (name == "plugin:dialog|open")
        open_folder_dialog(call.arguments, std::move(answer));
    else if (name == "plugin:opener|open_url") {
        auto const url = text_member(call.arguments, "url");
        if (!url) {
            answer(failure("plugin:opener|open_url needs the text argument url"));
            return;
        }
        // The scope is checked on the very text that is then opened, so any change to the address
        // has to come before this check.
        if (auto allowed = check_opener_scope(m_parts.grants.opener, *url); !allowed) {
            answer(failure(allowed.error()));
            return;
        }
        answer(done(m_parts.opener.open_url(*url)));
    } else {
        // Granted by the framework's defaults, but nothing of the page uses it.
        answer(failure(call.name + " is not available"));
    }
}

void PageBridge::open_folder_dialog(nlohmann::ordered_json const& arguments, Answer answer)
{
    auto const options_member = arguments.find("options");
    // Missing or malformed options count as an empty object, which the directory test below then
    // refuses.
    nlohmann::ordered_json const options = options_member != arguments.end() && options_member->is_object()
        ? *options_member
        : nlohmann::ordered_json::object();
    auto const flag = [&](char const* key) {
        auto const found = options.find(key);
        // Only a JSON true sets a flag; 1 or "true" counts as not set.
        return found != options.end() && found->is_boolean() && found->get<bool>();
    };
    // Only the one dialog the page needs: a single folder.
    if (!flag("directory") || flag("multiple")) {
        answer(failure("plugin:dialog|open opens only a single folder"));
        return;
    }
    FolderDialogRequest request { .title = text_member(options, "title").value_or(""),
        .start_folder = std::nullopt };
    // An absent or empty path leaves the start folder unset.
    if (auto const start = text_member(options, "defaultPath"); start && !start->empty()) {
        // The page's "This PC" start folder stands for the player's home.
        if (*start == commands::this_pc_shell_name)
            request.start_folder = platform::home_dir();
        else
            request.start_folder = std::filesystem::path(*start);
    }
    m_parts.window.choose_folder(
        std::move(request), [answer = std::move(answer)](std::optional<std::string> folder) {
            // Runs once the dialog reports its outcome. No folder, as after a cancel, is a
            // successful answer of null rather than an error.
            answer(folder ? nlohmann::ordered_json(*folder) : nlohmann::ordered_json(nullptr));
        });
}

} // namespace tervak::shell
