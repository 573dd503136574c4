#pragma once

#include "core/persisted_state.h"
#include "core/result.h"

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

// The built-in server of an environment: "https://", its host and the path.
std::string_view builtin_oauth_server_url(core::OAuthEnvironment environment);

// The server base to use now. In debug-QA mode the built-in server of the
// state's environment; otherwise `yandexOAuth.serverUrl` of
// launcher-config.json exactly as stored (white space and slashes included).
// None when neither names one; a state that cannot be loaded counts as
// debug-QA off, silently.
std::optional<std::string> oauth_server_base_url();

// The base trimmed of white space (the built-in production server when it is
// absent or blank), cut of every trailing "/", then "/" and the endpoint.
// Fails with "Invalid Yandex OAuth server URL: expected /tervak/oauth/yandex
// suffix" when what remains does not end with the path.
Result<std::string> oauth_endpoint_url(std::optional<std::string_view> base, std::string_view endpoint);

// The scheme and host of the environment's built-in server, without the path
// and without a trailing slash: the backend the game is told about.
std::string oauth_backend_url(core::OAuthEnvironment environment);

} // namespace tervak::account
