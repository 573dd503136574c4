#pragma once

#include "account/account_context.h"
#include "app-config/page_grants.h"
#include "shell/bridge/call_envelope.h"
#include "shell/bridge/grant_check.h"
#include "shell/command_dispatcher.h"
#include "shell/page_services.h"
#include "shell/ui_queue.h"

#include <functional>
#include <string>
#include <string_view>

namespace tervak::shell {

// Text of every call that does not come from the launcher's own page.
inline constexpr std::string_view foreign_page_refusal = "calls are refused outside the launcher's own page";

// Takes the reply envelope (JSON text) of one call.
using ReplySink = std::function<void(std::string reply)>;

struct PageBridgeParts {
    CommandDispatcher& commands;
    PageServices& window;
    account::BrowserOpener& opener;
    UiQueue& ui;
    app_config::PageGrants const& grants;
};

// The native end of the page's calls: checks each one against where it came
// from and the grants, then runs it as an application command or as one of
// the framework services the page uses.
class PageBridge {
public:
    explicit PageBridge(PageBridgeParts parts)
        : m_parts(parts)
    {
    }

    // Called on the UI thread for each message. `reply` is called exactly
    // once, always through the UI queue, so an answer never overtakes an
    // event posted before it.
    void handle(std::string_view message, CallOrigin const& origin, ReplySink reply);

private:
    void run_framework_call(CallEnvelope const& call, CallOrigin const& origin,
        std::function<void(commands::CommandAnswer)> answer);
    void open_folder_dialog(
        nlohmann::ordered_json const& arguments, std::function<void(commands::CommandAnswer)> answer);

    PageBridgeParts m_parts;
};

} // namespace tervak::shell
