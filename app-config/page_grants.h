#pragma once

#include <span>
#include <string_view>

// The framework services granted to the page in window "main". Application
// commands (names without the "plugin:" prefix) need no grant; everything
// else is refused unless it is listed here.
namespace tervak::app_config {

// Where a call must come from for a grant to apply: the application's own
// embedded page (never a remote address) in a window whose label matches the
// glob pattern.
struct CommandGrant {
    // The full name: "plugin:", the group, "|" and the command.
    std::string_view command;
    std::string_view window_pattern;
};

// The opener's URL scope: glob patterns an address must match to be opened
// with the system's default handler.
struct OpenerScope {
    std::span<std::string_view const> allowed_urls;
};

struct PageGrants {
    // Ordered by command name.
    std::span<CommandGrant const> allowed;
    OpenerScope opener;
};

PageGrants const& page_grants();

} // namespace tervak::app_config
