/*
 * Checks how the address of the sign-in server is chosen and turned into endpoint addresses.
 * oauth_server_base_url picks a base: the environment's built-in server in debug-QA mode,
 * otherwise the configured text, or nothing. oauth_endpoint_url then trims and checks that base,
 * falls back to the production server when it is absent or blank, and appends the endpoint.
 * Because the first step hands the text on exactly as stored, the checks of the second are what
 * keep a bad configuration from being used.
 */
#include "account/oauth_server.h"

#include "account_fixture.h"

#include <gtest/gtest.h>

#include <set>

using tervak::account::builtin_oauth_server_url;
using tervak::account::oauth_backend_url;
using tervak::account::oauth_endpoint_url;
using tervak::account::oauth_server_base_url;
using tervak::core::OAuthEnvironment;

namespace {

std::string const prod_url(builtin_oauth_server_url(OAuthEnvironment::Prod));
std::string const invalid_text = "Invalid Yandex OAuth server URL: expected /tervak/oauth/yandex suffix";

// expected holds either an address or an error, so good and refused bases can share one table and
// one comparison.
struct EndpointCase {
    char const* name;
    std::optional<std::string> base;
    std::string endpoint;
    tervak::Result<std::string> expected;
};

TEST(OAuthEndpointUrl, is_the_trimmed_base_without_trailing_slashes_then_the_endpoint)
{
    auto const fail = tervak::failure(invalid_text);
    auto const insecure = tervak::failure("Invalid Yandex OAuth server URL: expected https scheme");
    std::vector<EndpointCase> const cases {
        { "absent base", std::nullopt, "start", prod_url + "/start" },
        { "empty base", "", "result", prod_url + "/result" },
        { "blank base", " \t ", "start", prod_url + "/start" },
        { "spaces and three slashes", "  https://h.example/tervak/oauth/yandex///  ", "start",
            "https://h.example/tervak/oauth/yandex/start" },
        { "Unicode white space", "\u00a0https://h.example/tervak/oauth/yandex\u3000", "result",
            "https://h.example/tervak/oauth/yandex/result" },
        // The result carries the token: a base without https is refused.
        { "only the path", "/tervak/oauth/yandex", "start", insecure },
        { "plain http", "http://h.example/tervak/oauth/yandex", "result", insecure },
        { "https in capitals", "HTTPS://h.example/tervak/oauth/yandex", "result",
            "HTTPS://h.example/tervak/oauth/yandex/result" },
        { "host and a slash", "https://h.example/", "start", fail },
        { "suffix in other case", "https://h.example/tervak/OAuth/yandex", "start", fail },
        { "query after the suffix", "https://h.example/tervak/oauth/yandex?x=1", "start", fail },
        { "fragment after the suffix", "https://h.example/tervak/oauth/yandex#top", "start", fail },
        { "slashes only", "///", "start", fail },
        { "shorter than the path", "oauth/yandex", "start", fail },
    };
    for (auto const& c : cases) {
        // The view points into the string held by the case, which outlives the call; an absent
        // base stays absent and does not become an empty one.
        auto const base = c.base ? std::optional<std::string_view>(*c.base) : std::nullopt;
        EXPECT_EQ(oauth_endpoint_url(base, c.endpoint), c.expected) << c.name;
    }
}

TEST(OAuthBackendUrl, is_the_built_in_server_without_its_path)
{
    std::set<std::string> servers;
    for (auto const environment :
        { OAuthEnvironment::Stage, OAuthEnvironment::Stage4, OAuthEnvironment::Prod }) {
        std::string const server(builtin_oauth_server_url(environment));
        servers.insert(server);
        EXPECT_TRUE(server.starts_with("https://")) << server;
        auto const backend = oauth_backend_url(environment);
        // Putting the path back must give the server again, which proves that exactly this path
        // was removed and no slash was left behind.
        EXPECT_EQ(backend + "/tervak/oauth/yandex", server);
        EXPECT_FALSE(backend.ends_with('/')) << backend;
    }
    // A set drops duplicates, so a size of 3 means that no two environments share a server.
    EXPECT_EQ(servers.size(), 3u);
}

class OAuthServerBase : public testing::Test {
protected:
    account_test::AccountFixture account;
};

TEST_F(OAuthServerBase, outside_debug_qa_mode_is_the_configured_server_exactly_as_stored)
{
    EXPECT_EQ(oauth_server_base_url(), std::nullopt);
    // No base is a normal answer and not an error: the endpoint function turns it into the
    // production server.
    EXPECT_EQ(oauth_endpoint_url(oauth_server_base_url(), "start"), prod_url + "/start");

    account.write_launcher_config(
        R"({"yandexOAuth":{"serverUrl":" https://cfg.example/tervak/oauth/yandex/ "}})");
    // The spaces and the last slash are still there, since cleaning the text is left to
    // oauth_endpoint_url.
    EXPECT_EQ(oauth_server_base_url(), " https://cfg.example/tervak/oauth/yandex/ ");

    // An environment named in the state has no effect while debqa is false.
    account.write_state(R"({"debqa":false,"oauthEnvironment":"stage"})");
    EXPECT_EQ(oauth_server_base_url(), " https://cfg.example/tervak/oauth/yandex/ ");

    // A null section, a missing section, a section without serverUrl and a file that is not JSON
    // all count as no configured server.
    for (auto const* config : { R"({"yandexOAuth":null})", "{}", R"({"yandexOAuth":{}})", "{broken" }) {
        account.write_launcher_config(config);
        EXPECT_EQ(oauth_server_base_url(), std::nullopt) << config;
    }
}

TEST_F(OAuthServerBase, in_debug_qa_mode_the_environment_wins_over_the_configuration)
{
    account.write_launcher_config(
        R"({"yandexOAuth":{"serverUrl":"https://cfg.example/tervak/oauth/yandex"}})");
    for (auto const& [name, environment] :
        std::vector<std::pair<std::string, OAuthEnvironment>> { { "stage", OAuthEnvironment::Stage },
            { "stage-4", OAuthEnvironment::Stage4 }, { "prod", OAuthEnvironment::Prod } }) {
        // The name is spliced between two raw strings; "stage-4" gives
        // {"debqa":true,"oauthEnvironment":"stage-4"}.
        account.write_state(R"({"debqa":true,"oauthEnvironment":")" + name + R"("})");
        EXPECT_EQ(oauth_server_base_url(), std::string(builtin_oauth_server_url(environment))) << name;
    }
}

TEST_F(OAuthServerBase, a_state_that_cannot_be_loaded_counts_as_debug_qa_off)
{
    account.write_launcher_config(
        R"({"yandexOAuth":{"serverUrl":"https://cfg.example/tervak/oauth/yandex"}})");
    // The repeated key is what makes this state unreadable; with a single debqa of true the mode
    // would be on and the configured server would be passed over.
    account.write_state(R"({"debqa":true,"debqa":true})");
    EXPECT_EQ(oauth_server_base_url(), "https://cfg.example/tervak/oauth/yandex");
}

} // namespace
