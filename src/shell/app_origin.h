#pragma once

#include <string_view>

namespace tervak::shell {

// The application's own origin: the embedded page is served under it by the
// shell's URI scheme, and only documents of it reach the bridge.
inline constexpr std::string_view app_scheme = "tervak-app";
inline constexpr std::string_view app_origin = "tervak-app://localhost";

// True for an address of the application's own origin ("tervak-app://localhost"
// followed by "/" or nothing), exactly: no other host, port or user part.
constexpr bool is_app_page(std::string_view uri)
{
    if (!uri.starts_with(app_origin))
        return false;
    uri.remove_prefix(app_origin.size());
    return uri.empty() || uri.front() == '/';
}

} // namespace tervak::shell
