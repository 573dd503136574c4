#include "core/debqa_log.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using tervak::core::address_for_log;
using tervak::core::debqa_network_line;
using tervak::core::debqa_sensitive_block;

namespace {

TEST(DebqaNetworkLine, has_the_five_fields_separated_by_single_spaces)
{
    EXPECT_EQ(debqa_network_line(1700000000, "GET", "https://cdn/tervak/release/manifest.json?sig=abc", 200,
                  1999999us, "manifest"),
        "1700000000 GET https://cdn/tervak/release/manifest.json 1999ms status=200 manifest\n");
}

TEST(DebqaNetworkLine, the_outcome_is_trimmed_at_both_ends_as_a_whole)
{
    EXPECT_EQ(debqa_network_line(5, "GET", "https://cdn/m.json", std::nullopt, 0ns, ""),
        "5 GET https://cdn/m.json 0ms status=error\n");
    EXPECT_EQ(debqa_network_line(5, "GET", "https://cdn/m.json", std::nullopt, 12ms, "  timed out \n"),
        "5 GET https://cdn/m.json 12ms status=error   timed out\n");
}

TEST(DebqaNetworkLine, a_detail_with_line_breaks_is_written_as_it_is)
{
    EXPECT_EQ(debqa_network_line(5, "GET", "https://cdn/m.json", 404, 3ms, "not\nfound"),
        "5 GET https://cdn/m.json 3ms status=404 not\nfound\n");
}

struct DetailCase {
    char const* address;
    char const* detail;
    char const* logged;
};

class DebqaLoggedDetail : public testing::TestWithParam<DetailCase> { };

TEST_P(DebqaLoggedDetail, carries_no_query_and_no_credentials_of_any_address)
{
    auto const& c = GetParam();
    EXPECT_EQ(debqa_network_line(5, "GET", c.address, std::nullopt, 0ns, c.detail),
        "5 GET " + address_for_log(c.address) + " 0ms status=error " + c.logged + "\n");
}

INSTANTIATE_TEST_SUITE_P(Table, DebqaLoggedDetail,
    testing::Values(
        DetailCase { "https://127.0.0.1:1/m.json?sig=SECRET123",
            "error sending request for url (https://127.0.0.1:1/m.json?sig=SECRET123): Connection refused",
            "error sending request for url (https://127.0.0.1:1/m.json): Connection refused" },
        // The client quotes the address without its credentials.
        DetailCase { "https://user:pass@cdn/m.json?sig=S",
            "error sending request for url (https://cdn/m.json?sig=S): x",
            "error sending request for url (https://cdn/m.json): x" },
        DetailCase { "https://cdn/m.json?sig=a b",
            "error sending request for url (https://cdn/m.json?sig=a b): rejected",
            "error sending request for url (https://cdn/m.json): rejected" },
        // Any other address, as a redirect names one.
        DetailCase { "https://cdn/m.json",
            "redirected to http://user:pw@mirror/x.json?token=T#f, then refused.",
            "redirected to http://mirror/x.json, then refused." },
        DetailCase { "https://cdn/m.json",
            "first https://a/b?c=1\nthen 'ftp://u@h/d?e':", "first https://a/b\nthen 'ftp://h/d':" },
        DetailCase { "https://cdn/m.json", "see https://cdn/m.json#part.", "see https://cdn/m.json#part." },
        DetailCase {
            "https://cdn/m.json", "no scheme ://x?y and none at all", "no scheme ://x?y and none at all" }));

struct AddressCase {
    char const* address;
    char const* logged;
};

class DebqaLoggedAddress : public testing::TestWithParam<AddressCase> { };

TEST_P(DebqaLoggedAddress, loses_its_query_and_credentials)
{
    EXPECT_EQ(address_for_log(GetParam().address), GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(Table, DebqaLoggedAddress,
    testing::Values(AddressCase { "https://cdn/m.json", "https://cdn/m.json" },
        AddressCase { "https://cdn/m.json?a=1?b=2#f", "https://cdn/m.json" },
        AddressCase { "https://cdn/m.json#part", "https://cdn/m.json#part" },
        AddressCase { "https://user:pass@cdn:8443/m.json", "https://cdn:8443/m.json" },
        AddressCase { "https://user@cdn", "https://cdn" },
        AddressCase { "https://us@er:p@ss@cdn/a@b?x@y", "https://cdn/a@b" },
        AddressCase { "https://cdn/path@x", "https://cdn/path@x" },
        AddressCase { "not an address", "not an address" }));

TEST(DebqaSensitiveBlock, opens_with_an_empty_line_and_the_time_and_ends_with_a_line_feed)
{
    EXPECT_EQ(debqa_sensitive_block(1700000000, "Title\nsecond line"),
        "\n===== 1700000000 =====\nTitle\nsecond line\n");
}

TEST(DebqaClock, seconds_before_the_epoch_count_as_zero)
{
    using std::chrono::system_clock;
    EXPECT_EQ(tervak::core::unix_seconds(system_clock::time_point {} - 10s), 0u);
    EXPECT_EQ(tervak::core::unix_seconds(system_clock::time_point {} + 1500ms), 1u);
}

} // namespace
