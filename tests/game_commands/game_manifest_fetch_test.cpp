/*
 * Tests how fetching a game manifest, asking for a version order and checking the required
 * launcher version report success and failure. The fixture joins a test CDN to a temporary
 * launcher home: a test serves a body with an optional fault, calls the code under test, then
 * compares the returned error with what reached the network log or stderr. The log lives in the
 * temporary home and grows within a test, so the moment it is read matters. The launcher
 * requirement test needs neither server nor home.
 */
#include "game_commands/game_manifest_fetch.h"

#include "support/cdn_test.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tervak::game_commands {
namespace {

using test::CdnFault;

// The digest is 64 characters long, the length of a SHA-256 in hex. Tests reuse this body
// unchanged or alter one field, so a refusal can be traced to that field or to the fault.
std::string const valid_manifest
    = R"({"schemaVersion":2,"gameVersion":"1.0","files":[{"path":"Tervak/a.pak","url":"https://cdn.test/a.pak","size":1,"sha256":")"
    + std::string(64, 'a') + R"("}]})";

class ManifestFetchTest : public test::CdnTest {
protected:
    void SetUp() override
    {
        CdnTest::SetUp();
        // Has to be in place before the first fetch, since the tests then look for
        // debqa-network.log in this same directory.
        test::write_fixture_file(home.data_dir(), "state.json", R"({"debqa":true})");
    }

    // The fault is handed over on each call, even when empty, so a test that fetches twice states
    // the server's behaviour afresh. It is taken by value, which leaves a case table's own copy
    // intact after the move.
    Result<game::GameManifest> fetch(std::string const& body, CdnFault fault = {})
    {
        fixture("/manifest.json", body);
        cdn().set_fault("/manifest.json", std::move(fault));
        return fetch_game_manifest(cdn().url("/manifest.json"), { .ca_file = cdn().ca_file() });
    }

    // A missing file reads as an empty string, so comparing with "" accepts both no log and an
    // empty one.
    std::string network_log() const
    {
        auto const path = home.data_dir() / "debqa-network.log";
        return std::filesystem::exists(path) ? test::read_whole_file(path) : std::string();
    }

    test::TemporaryLauncherHome home;
};

TEST_F(ManifestFetchTest, a_refused_status_is_unavailable_and_leaves_no_log_line)
{
    struct Case {
        char const* name;
        CdnFault fault;
        char const* status;
    };
    // In the third case the body is cut at zero bytes, yet the 404 must still decide the message:
    // a refused status wins over a broken body.
    std::vector<Case> const cases {
        { "not_found", CdnFault { .status_sequence = { 404 } }, "404 Not Found" },
        { "unavailable", CdnFault { .status_sequence = { 503 } }, "503" },
        // The answer's head arrives, then the connection breaks off.
        { "not_found_without_its_body",
            CdnFault { .json_sequence = { { .status = 404, .body = R"({"error":"not found"})" } },
                .cut_after_bytes = 0 },
            "404 Not Found" },
    };
    for (auto const& c : cases) {
        auto const fetched = fetch(valid_manifest, c.fault);
        ASSERT_FALSE(fetched) << c.name;
        EXPECT_TRUE(fetched.error().starts_with("Manifest недоступен: "))
            << c.name << ": " << fetched.error();
        EXPECT_NE(fetched.error().find(c.status), std::string::npos) << fetched.error();
    }
    // Read after the loop, so one check covers the three fetches together.
    EXPECT_EQ(network_log(), "");
}

TEST_F(ManifestFetchTest, a_body_that_breaks_off_after_the_head_is_logged_with_its_status)
{
    // Here the head says 200 and ten bytes of body get through, so the failure counts as an
    // invalid manifest rather than an unavailable one.
    auto const fetched = fetch(valid_manifest, CdnFault { .cut_after_bytes = 10 });
    ASSERT_FALSE(fetched);
    EXPECT_TRUE(fetched.error().starts_with("Некорректный manifest: ")) << fetched.error();
    auto const log = network_log();
    EXPECT_NE(log.find("status=200 invalid manifest"), std::string::npos) << log;
}

TEST_F(ManifestFetchTest, a_readable_manifest_is_logged_and_a_schema_3_one_needs_its_catalogue)
{
    ASSERT_TRUE(fetch(valid_manifest));
    // This text does not match "status=200 invalid manifest", so a logged parse failure cannot
    // pass for success.
    EXPECT_NE(network_log().find("status=200 manifest"), std::string::npos) << network_log();
    auto schema_three = valid_manifest;
    // The 17 is the length of "schemaVersion":2 with its quotes, colon and digit; a longer needle
    // needs a new count.
    schema_three.replace(schema_three.find("\"schemaVersion\":2"), 17, "\"schemaVersion\":3");
    auto const refused = fetch(schema_three);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Manifest schema v3 не содержит patchCatalogUrl");
}

// The client's error text quotes the address it was given; the log line
// keeps no query of it anywhere.
TEST_F(ManifestFetchTest, a_request_without_an_answer_is_logged_with_no_query_in_any_field)
{
    auto const fetched
        = fetch_game_manifest("https://127.0.0.1:1/m.json?sig=SECRET123", { .ca_file = cdn().ca_file() });
    ASSERT_FALSE(fetched);
    auto const log = network_log();
    EXPECT_EQ(log.find("SECRET123"), std::string::npos) << log;
    // The spaces on both sides prove the address ends at m.json. This also shows that a line was
    // written, without which the search for the secret would pass on an empty log.
    EXPECT_NE(log.find(" GET https://127.0.0.1:1/m.json "), std::string::npos) << log;
    EXPECT_NE(log.find("status=error error sending request for url (https://127.0.0.1:1/m.json): "),
        std::string::npos)
        << log;
}

TEST_F(ManifestFetchTest, an_order_that_cannot_answer_is_one_fallback_line_and_no_answer)
{
    struct Case {
        std::string body;
        CdnFault fault;
        std::optional<VersionOrderAnswer> answer;
        std::string line; // empty: none
    };
    // The order numbers run against the version strings: 2.0 has order 1 and 1.0 has order 2.
    std::string const listed
        = R"({"schemaVersion":1,"versions":[{"gameVersion":"2.0","order":1},{"gameVersion":"1.0","order":2}]})";
    Case const cases[] {
        { listed, {}, VersionOrderAnswer::earlier, "" },
        { listed, { .status_sequence = { 404 } }, std::nullopt,
            "Game version order fallback: Каталог порядка версий недоступен: " },
        { "[1", {}, std::nullopt, "Game version order fallback: Некорректный каталог порядка версий: " },
        { R"({"schemaVersion":1,"versions":[{"gameVersion":"2.0","order":1}]})", {}, std::nullopt,
            "Game version order fallback: Установленная gameVersion отсутствует в каталоге: 1.0\n" },
        { R"({"schemaVersion":2,"versions":[]})", {}, std::nullopt,
            "Game version order fallback: Неподдерживаемая schemaVersion каталога порядка версий: " },
    };
    home.environment().set("TERVAK_GAME_VERSION_ORDER_URL", cdn().url("/order.json"));
    for (auto const& c : cases) {
        SCOPED_TRACE(c.body);
        fixture("/order.json", c.body);
        cdn().set_fault("/order.json", c.fault);
        // Capture starts after the server is set up and ends right after the call, so the text
        // holds just what the check printed. GoogleTest allows one stderr capture at a time, so
        // each start needs its matching read.
        testing::internal::CaptureStderr();

        auto const answer = check_game_version_order(
            cdn().url("/manifest.json"), "1.0", "2.0", { .ca_file = cdn().ca_file() });

        auto const lines = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.answer);
        // Any string starts with an empty prefix, so the case without a line has to test for
        // emptiness itself.
        EXPECT_TRUE(c.line.empty() ? lines.empty() : lines.starts_with(c.line)) << lines;
        EXPECT_EQ(std::ranges::count(lines, '\n'), c.line.empty() ? 0 : 1) << lines;
    }
}

TEST(LauncherRequirement, a_version_up_to_the_launchers_own_passes_and_a_later_one_is_refused)
{
    // These bounds depend on the launcher's own version, which must be at least 2.8.59 and below
    // 2.8.60 for both loops to hold. Shorter forms such as "2.8" and "1" must compare as well.
    for (auto const* required : { "2.8.59", "2.8", "1" }) {
        game::GameManifest manifest;
        manifest.required_launcher_version = required;
        EXPECT_TRUE(check_launcher_requirement(manifest)) << required;
    }
    for (auto const* required : { "2.8.60", "2.9", "3" }) {
        game::GameManifest manifest;
        manifest.required_launcher_version = required;
        auto const refused = check_launcher_requirement(manifest);
        ASSERT_FALSE(refused) << required;
        EXPECT_EQ(refused.error(),
            std::string("Для установки этой версии игры требуется лаунчер не ниже ") + required
                + ". Обновите лаунчер и повторите попытку.");
    }
    // A manifest that sets no required version passes.
    EXPECT_TRUE(check_launcher_requirement(game::GameManifest {}));
}

} // namespace
} // namespace tervak::game_commands
