#include "platform/url_opener.h"

#include "platform/web_view_environment.h"

#include <gio/gio.h>

namespace tervak::platform {

Result<void> open_with_default_handler(std::string const& address)
{
    // The handler gets the launcher's environment without the web view's
    // own switches, as every other child does.
    GAppLaunchContext* context = g_app_launch_context_new();
    for (auto const& name : web_view_only_variables())
        g_app_launch_context_unsetenv(context, name.c_str());
    GError* error = nullptr;
    bool const opened = g_app_info_launch_default_for_uri(address.c_str(), context, &error);
    g_object_unref(context);
    if (!opened) {
        std::string text = error ? error->message : "no handler for " + address;
        g_clear_error(&error);
        return failure(std::move(text));
    }
    return {};
}

} // namespace tervak::platform
