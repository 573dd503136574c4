/*
 * Holds the grant list and window settings of app_config against the shell's own checks, so a
 * change to either side that widens or narrows what the page may do fails a row here. Two
 * parameterised suites feed tables of commands and addresses through check_framework_grant and
 * check_opener_scope. The plain tests cover the caller's origin, the order of the list, the
 * wildcard matcher and the application context. The tests share no mutable state and can run in
 * any order.
 */
#include "app-config/application_context.h"
#include "app-config/page_grants.h"
#include "shell/bridge/grant_check.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace tervak;

struct GrantCase {
    char const* command;
    bool granted;
};

class PageGrants : public testing::TestWithParam<GrantCase> { };

TEST_P(PageGrants, grants_only_what_the_page_needs_to_window_main)
{
    auto const& [command, granted] = GetParam();
    // The origin is fixed to local content in window "main", so the command name alone decides
    // each row; other origins have a test of their own below.
    shell::CallOrigin const main { .local = true, .window_label = "main" };
    EXPECT_EQ(shell::check_framework_grant(app_config::page_grants(), command, main).has_value(), granted)
        << command;
}

// The suite checks just the commands named here. A command newly granted to the page needs a row
// with true, and one taken away needs its row turned to false.
INSTANTIATE_TEST_SUITE_P(Commands, PageGrants,
    testing::Values(GrantCase { "plugin:window|minimize", true }, GrantCase { "plugin:window|close", true },
        GrantCase { "plugin:window|maximize", true }, GrantCase { "plugin:window|unmaximize", true },
        GrantCase { "plugin:window|start_dragging", true },
        GrantCase { "plugin:window|internal_toggle_maximize", true },
        GrantCase { "plugin:window|is_maximized", true }, GrantCase { "plugin:window|title", true },
        GrantCase { "plugin:event|listen", true }, GrantCase { "plugin:event|unlisten", true },
        GrantCase { "plugin:dialog|open", true }, GrantCase { "plugin:opener|open_url", true },
        GrantCase { "plugin:path|join", true }, GrantCase { "plugin:app|version", true },
        // The window's showing, focus and geometry are the native side's.
        GrantCase { "plugin:window|unminimize", false }, GrantCase { "plugin:window|show", false },
        GrantCase { "plugin:window|hide", false }, GrantCase { "plugin:window|set_focus", false },
        GrantCase { "plugin:window|set_size", false }, GrantCase { "plugin:window|set_title", false },
        GrantCase { "plugin:window|toggle_maximize", false },
        GrantCase { "plugin:window|start_resize_dragging", false },
        GrantCase { "plugin:window|create", false }, GrantCase { "plugin:dialog|save", false },
        GrantCase { "plugin:dialog|message", false }, GrantCase { "plugin:deep-link|get_current", false },
        GrantCase { "plugin:deep-link|register", false }, GrantCase { "plugin:deep-link|unregister", false },
        GrantCase { "plugin:deep-link|is_registered", false },
        // Never used by the page, so never granted to it.
        GrantCase { "plugin:opener|open_path", false }, GrantCase { "plugin:image|from_path", false },
        GrantCase { "plugin:webview|internal_toggle_devtools", false },
        GrantCase { "plugin:tray|new", false }, GrantCase { "plugin:menu|popup", false },
        GrantCase { "plugin:webview|create_webview", false },
        // Names are matched whole.
        GrantCase { "plugin:window|minimize ", false }, GrantCase { "plugin:window|", false },
        GrantCase { "window|minimize", false }, GrantCase { "", false }));

TEST(PageGrants, nothing_is_granted_to_remote_content_or_another_window)
{
    // Minimising is granted to local content in "main" by the suite above, so a refusal here can
    // come only from the changed origin: first remote content under the right label, then local
    // content under a wrong one.
    auto const& grants = app_config::page_grants();
    EXPECT_FALSE(shell::check_framework_grant(
        grants, "plugin:window|minimize", { .local = false, .window_label = "main" }));
    EXPECT_FALSE(shell::check_framework_grant(
        grants, "plugin:window|minimize", { .local = true, .window_label = "other" }));
    // The refusal text is compared whole, since it is also what a caller in the page receives as
    // its error. Reading error() relies on set_focus staying ungranted.
    EXPECT_EQ(shell::check_framework_grant(
                  grants, "plugin:window|set_focus", { .local = true, .window_label = "main" })
                  .error(),
        "plugin:window|set_focus not allowed");
}

TEST(PageGrants, the_grant_list_is_ordered_without_duplicates)
{
    auto const& allowed = app_config::page_grants().allowed;
    // Sorting with less lets equal neighbours pass, so a list a, a, b gets through this line and
    // is caught by the next. The next line in turn sees only neighbours, so it finds every
    // duplicate only because the list is sorted.
    EXPECT_TRUE(std::ranges::is_sorted(allowed, std::ranges::less {}, &app_config::CommandGrant::command));
    EXPECT_EQ(std::ranges::adjacent_find(allowed, {}, &app_config::CommandGrant::command), allowed.end());
}

struct ScopeCase {
    char const* url;
    bool allowed;
};

class OpenerScope : public testing::TestWithParam<ScopeCase> { };

TEST_P(OpenerScope, opens_only_web_mail_and_telephone_addresses)
{
    auto const& [url, allowed] = GetParam();
    // Only acceptance is compared; the streamed address tells which row failed.
    EXPECT_EQ(shell::check_opener_scope(app_config::page_grants().opener, url).has_value(), allowed) << url;
}

INSTANTIATE_TEST_SUITE_P(Addresses, OpenerScope,
    testing::Values(ScopeCase { "https://tervak.ru/legal", true }, ScopeCase { "http://example.org/", true },
        ScopeCase { "HTTPS://TERVAK.RU/", true }, ScopeCase { "mailto:support@tervak.ru", true },
        ScopeCase { "tel:+78000000000", true }, ScopeCase { "file:///etc/passwd", false },
        ScopeCase { "ftp://example.org/", false }, ScopeCase { "javascript:alert(1)", false },
        ScopeCase { "tervak://oauth/yandex/complete?state=1", false },
        ScopeCase { "tervak-app://localhost/", false }, ScopeCase { "/home/player/game", false },
        ScopeCase { "https:example.org", false }, ScopeCase { "https://example.org/a b", false },
        ScopeCase { "https://example.org/\n", false }, ScopeCase { "", false },
        ScopeCase { "smb://server/share", false }));

TEST(GlobPatterns, a_star_matches_any_run_and_a_question_mark_one_character)
{
    EXPECT_TRUE(shell::glob_matches("main", "main"));
    // The pattern must cover the whole text; a matching beginning is not enough.
    EXPECT_FALSE(shell::glob_matches("main", "main2"));
    EXPECT_TRUE(shell::glob_matches("ma*", "main"));
    EXPECT_TRUE(shell::glob_matches("*", ""));
    EXPECT_TRUE(shell::glob_matches("m?in", "main"));
    // The question mark must take exactly one character: it takes the "i" of "min", and the
    // remaining "in" cannot match "n".
    EXPECT_FALSE(shell::glob_matches("m?in", "min"));
    // The first star takes "xx" and the second "yy". Without the final "c", as in the next line,
    // no split of the text works.
    EXPECT_TRUE(shell::glob_matches("a*b*c", "axxbyyc"));
    EXPECT_FALSE(shell::glob_matches("a*b*c", "axxbyy"));
    EXPECT_FALSE(shell::glob_matches("", "x"));
}

TEST(ApplicationContext, the_window_and_identity_are_the_launchers)
{
    auto const& context = app_config::build_app_context();
    EXPECT_EQ(context.identity.identifier, "ru.tervak.launcher");
    EXPECT_EQ(context.identity.version, "2.8.59");
    // Stops the test unless there is exactly one window, because front() on an empty list is
    // undefined.
    ASSERT_EQ(context.windows.size(), 1U);
    auto const& main = context.windows.front();
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.title, "Орвилия");
    // Equal minimum and opening sizes mean the window can grow but never shrink below the size it
    // opens with.
    EXPECT_EQ(main.min_width, main.width);
    EXPECT_EQ(main.min_height, main.height);
    EXPECT_FALSE(main.maximizable);
    EXPECT_FALSE(main.decorations);
    EXPECT_TRUE(main.transparent);
    auto const icon = app_config::default_window_icon_rgba();
    // 256 by 256 pixels of 4 bytes each make 262144. Pixels lie row by row with alpha as the
    // fourth byte, so the middle pixel's alpha is at (128 * 256 + 128) * 4 + 3 = 131587.
    EXPECT_EQ(icon.size(), 262144U);
    EXPECT_EQ(icon, app_config::default_window_icon_rgba());
    // Opaque in the middle, clear in the corners.
    EXPECT_EQ(icon[(128 * 256 + 128) * 4 + 3], 255);
    EXPECT_EQ(icon[3], 0);
}

} // namespace
