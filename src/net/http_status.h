#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tervak::net {

// The standard reason phrase of an HTTP status code ("Not Found" for 404), or
// none for a code without a registered phrase.
std::optional<std::string_view> reason_phrase(int status);

// The status as messages show it: the code, a space and its reason phrase
// ("403 Forbidden"), or the code followed by "<unknown status code>".
std::string status_text(int status);

} // namespace tervak::net
