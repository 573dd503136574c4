#include "platform/url_opener.h"

#include <gio/gio.h>

namespace tervak::platform {

Result<void> open_with_default_handler(std::string const& address)
{
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
        std::string text = error ? error->message : "no handler for " + address;
        g_clear_error(&error);
        return failure(std::move(text));
    }
    return {};
}

} // namespace tervak::platform
