#include "shell/analytics_host.h"

#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

namespace {

using namespace tervak;
using shell::AnalyticsHostOverride;

struct HostCase {
    char const* host;
    char const* certificate;
    std::optional<AnalyticsHostOverride> found;
    char const* start_address;
};

class AnalyticsHostFromEnvironment : public testing::TestWithParam<HostCase> { };

TEST_P(AnalyticsHostFromEnvironment, names_the_tag_host_the_window_tells_the_page)
{
    auto const& [host, certificate, found, start_address] = GetParam();
    test::ScopedEnvironment environment;
    host ? environment.set("TERVAK_ANALYTICS_HOST", host) : environment.unset("TERVAK_ANALYTICS_HOST");
    certificate ? environment.set("TERVAK_ANALYTICS_CERTIFICATE", certificate)
                : environment.unset("TERVAK_ANALYTICS_CERTIFICATE");
    auto const read = shell::analytics_host_from_environment();
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, found);
    EXPECT_EQ(shell::entry_page_address(*read), start_address);
}

INSTANTIATE_TEST_SUITE_P(Variables, AnalyticsHostFromEnvironment,
    testing::Values(
        HostCase { nullptr, "/demo/server.pem", std::nullopt, "tervak-app://localhost/index.html" },
        HostCase { "", nullptr, std::nullopt, "tervak-app://localhost/index.html" },
        HostCase { "127.0.0.1:8443", nullptr, AnalyticsHostOverride { "127.0.0.1:8443", {} },
            "tervak-app://localhost/index.html?analyticsHost=127.0.0.1:8443" },
        HostCase { "stand-in.example", "/demo/server.pem",
            AnalyticsHostOverride { "stand-in.example", "/demo/server.pem" },
            "tervak-app://localhost/index.html?analyticsHost=stand-in.example" }));

TEST(AnalyticsHostFromEnvironment, a_host_that_is_not_one_is_refused_with_the_reason)
{
    test::ScopedEnvironment environment;
    for (auto const* host :
        { "a.example/metrika", "a.example; script-src *", "a.example&x=1", "a.example:" }) {
        environment.set("TERVAK_ANALYTICS_HOST", host);
        auto const read = shell::analytics_host_from_environment();
        ASSERT_FALSE(read) << host;
        EXPECT_EQ(
            read.error(), std::string("TERVAK_ANALYTICS_HOST is not a host with an optional port: ") + host);
    }
}

TEST(AnalyticsHostFromEnvironment, the_certificate_exception_is_for_the_host_without_its_port)
{
    EXPECT_EQ(shell::host_name_of("127.0.0.1:8443"), "127.0.0.1");
    EXPECT_EQ(shell::host_name_of("stand-in.example"), "stand-in.example");
}

} // namespace
