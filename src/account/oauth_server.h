#pragma once

#include "base/result.h"
#include "core/persisted_state.h"

#include <optional>
#include <string>
#include <string_view>

// The addresses of the maker's OAuth API: a server base that ends in the fixed
// path, with the endpoints "start" (opened in the browser) and "result"
// (asked by the launcher) directly below it. Nothing here touches the network.
namespace tervak::account {

inline constexpr std::string_view oauth_server_path = "/tervak/oauth/yandex";
inline constexpr std::string_view oauth_start_endpoint = "start";
inline constexpr std::string_view oauth_result_endpoint = "result";

// The OAuth servers of the three environments; `prod` is also the fallback.
struct OAuthServers {
    std::string stage {};
    std::string stage_4 {};
    std::string prod {};

    std::string const& of(core::OAuthEnvironment environment) const;
};

// The build's table: "https://", a host and the path for each environment
// (the build refuses any other form).
OAuthServers const& builtin_oauth_servers();

// The built-in server of an environment.
std::string_view builtin_oauth_server_url(core::OAuthEnvironment environment);

// The server base to use now. In debug-QA mode the server of the state's
// environment; otherwise `yandexOAuth.serverUrl` of launcher-config.json
// exactly as stored (white space and slashes included). None when neither
// names one; a state that cannot be loaded counts as debug-QA off, silently.
// `servers` is the built-in table except in tests of debug-QA mode.
std::optional<std::string> oauth_server_base_url(OAuthServers const& servers = builtin_oauth_servers());

// The base trimmed of white space (the production server when it is absent
// or blank), cut of every trailing "/", then "/" and the endpoint. Fails with
// "Invalid Yandex OAuth server URL: expected /tervak/oauth/yandex suffix" when
// what remains does not end with the path, or with "Invalid Yandex OAuth
// server URL: expected https scheme" when it does not start with "https://"
// (the scheme in any ASCII case).
Result<std::string> oauth_endpoint_url(std::optional<std::string_view> base, std::string_view endpoint,
    OAuthServers const& servers = builtin_oauth_servers());

// The scheme and host of the environment's built-in server, without the path
// and without a trailing slash: the backend the game is told about.
std::string oauth_backend_url(core::OAuthEnvironment environment);

} // namespace tervak::account
