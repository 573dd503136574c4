/*
 * Decides whether a call may run a framework command and whether an address may go to the opener.
 * Both checks look for a matching entry in a configured list, using the same glob matcher, and
 * refuse when none matches, so an empty list refuses everything.
 */
#include "shell/bridge/grant_check.h"

#include <algorithm>

namespace tervak::shell {

bool glob_matches(std::string_view pattern, std::string_view text)
{
    // Iterative matching with one backtrack point: linear in practice and
    // never recursive on hostile input.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            // The latest star takes one more character and the pattern behind it is tried again:
            // "*.js" on "a.b.js" fails at "b" and then succeeds from the second dot.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so what remains of the pattern may only be stars, each matching
    // nothing: "abc*" matches "abc".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

Result<void> check_framework_grant(
    app_config::PageGrants const& grants, std::string_view command, CallOrigin const& origin)
{
    bool const granted
        = origin.local && std::ranges::any_of(grants.allowed, [&](app_config::CommandGrant const& grant) {
              return grant.command == command && glob_matches(grant.window_pattern, origin.window_label);
          });
    if (!granted)
        return failure(std::string(command) + " not allowed");
    return {};
}

Result<void> check_opener_scope(app_config::OpenerScope const& scope, std::string_view url)
{
    auto refused = [&] { return failure(std::string(url) + " is not allowed by the opener's scope"); };
    // Control characters and spaces never belong in an address handed to the
    // system's handler.
    if (std::ranges::any_of(
            url, [](char letter) { return static_cast<unsigned char>(letter) <= 0x20 || letter == 0x7f; }))
        return refused();
    std::string normalised(url);
    auto const colon = normalised.find(':');
    if (colon == std::string::npos)
        return refused();
    for (std::size_t index = 0; index < colon; ++index) {
        char& letter = normalised[index];
        if (letter >= 'A' && letter <= 'Z')
            letter = static_cast<char>(letter - 'A' + 'a');
    }
    bool const allowed = std::ranges::any_of(
        scope.allowed_urls, [&](std::string_view pattern) { return glob_matches(pattern, normalised); });
    if (!allowed)
        return refused();
    return {};
}

} // namespace tervak::shell
