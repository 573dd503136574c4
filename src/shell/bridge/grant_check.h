#pragma once

#include "app-config/page_grants.h"
#include "base/result.h"

#include <string>
#include <string_view>

namespace tervak::shell {

// Where a call comes from, as the shell establishes it natively.
struct CallOrigin {
    // The calling document is the application's own embedded page.
    bool local = false;
    std::string window_label;
};

// Succeeds when a grant entry names the framework command and matches the
// origin (local content, a window pattern that matches the label). Fails
// with "<command> not allowed".
Result<void> check_framework_grant(
    app_config::PageGrants const& grants, std::string_view command, CallOrigin const& origin);

// Succeeds when the address matches one of the opener's URL patterns (the
// scheme compared without regard to case). Fails with "<url> is not allowed
// by the opener's scope".
Result<void> check_opener_scope(app_config::OpenerScope const& scope, std::string_view url);

// Glob match of `text` against `pattern`: "*" any run of characters, "?" one.
bool glob_matches(std::string_view pattern, std::string_view text);

} // namespace tervak::shell
