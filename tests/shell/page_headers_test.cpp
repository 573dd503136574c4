/*
 * Checks what accompanies each page file when it is served: its header fields, its content type,
 * and the reasons given when a header list cannot be parsed. Most tests go through built_in(),
 * which holds the parsed built-in list, and compare complete header lists. The headers depend on
 * the file's key and on the query of the requested address, since the analytics page's policy
 * takes a host from that query. The parsing test works on small lists of its own instead.
 */
#include "shell/assets/asset_request.h"
#include "shell/assets/page_headers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tervak::shell {
// Declared outside the unnamed namespace on purpose: inside it, this would name a different
// function with internal linkage.
AssetTable const& test_page_assets();
} // namespace tervak::shell

namespace {

using namespace tervak;
using shell::HeaderField;

constexpr char const* entry_policy = "script-src 'self'; object-src 'none'; base-uri 'none'";
HeaderField const no_store { "Cache-Control", "no-store" };

HeaderField frame_policy(std::string const& tag_origin)
{
    return { "Content-Security-Policy",
        "default-src 'none'; script-src tervak-app://localhost " + tag_origin + "; connect-src " + tag_origin
            + "; img-src " + tag_origin + "; base-uri 'none'; form-action 'none'" };
}

// Throws when the page's header list cannot be read: the test that asked then
// fails with its failure text, and nothing reads the headers it does not hold.
shell::PageHeaders const& built_in()
{
    // Parsed once, on the first call, and kept for the whole run, so the returned reference stays
    // valid. A failed parse is kept too, and each later call throws again.
    static auto const headers = shell::built_in_page_headers();
    if (!headers)
        throw std::runtime_error("the built-in page headers: " + headers.error());
    return *headers;
}

// The key names the file that is served and the address is what was asked for; they may differ, as
// "/analytics?host=..." is served from "/analytics.html". The headers are compared in order, with
// no-store first.
struct HeaderCase {
    char const* key;
    char const* address;
    std::vector<HeaderField> headers;
};

class FileHeaders : public testing::TestWithParam<HeaderCase> { };

TEST_P(FileHeaders, follow_the_served_file_and_its_address)
{
    auto const& [key, address, expected] = GetParam();
    EXPECT_EQ(
        built_in().headers_for(key, shell::query_of_address(address), "tervak-app://localhost"), expected)
        << address;
}

// A path that names no file is answered with the entry page, and with its headers.
TEST(FileHeaders, go_with_the_file_the_fallbacks_found)
{
    // The root, a name without its extension and a file that does not exist all have to end at the
    // entry page.
    for (auto const* path : { "/", "/index", "/no/such/file.js" }) {
        auto const found = shell::resolve_asset_request(shell::test_page_assets(), path);
        // Ends the test before found->key would be read from a failed lookup.
        ASSERT_TRUE(found) << path;
        EXPECT_EQ(built_in().headers_for(found->key, "", "tervak-app://localhost"),
            (std::vector<HeaderField> { no_store, { "Content-Security-Policy", entry_policy } }))
            << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Addresses, FileHeaders,
    testing::Values(
        // Only the page's own script files run in the window that holds the bridge.
        HeaderCase { "/index.html", "tervak-app://localhost/index.html?analyticsHost=x.example",
            { no_store, { "Content-Security-Policy", entry_policy } } },
        HeaderCase { "/assets/app-1a2b3c4d.js", "/assets/app-1a2b3c4d.js?host=x.example", { no_store } },
        HeaderCase { "/about.html", "/about.html", { no_store } },
        // The analytics frame runs its own script and the tag of the host it is given.
        HeaderCase { "/analytics.html", "tervak-app://localhost/analytics.html?counter=7&host=mc.yandex.ru",
            { no_store, frame_policy("https://mc.yandex.ru") } },
        HeaderCase { "/analytics.html", "/analytics?host=127.0.0.1%3A8443#top",
            { no_store, frame_policy("https://127.0.0.1:8443") } },
        HeaderCase { "/analytics.html", "/analytics.html?host=a.example&host=b.example",
            { no_store, frame_policy("https://a.example") } },
        // A host that could add a source or end the policy names none.
        HeaderCase { "/analytics.html", "/analytics.html", { no_store, frame_policy("") } },
        HeaderCase { "/analytics.html", "/analytics.html#host=a.example", { no_store, frame_policy("") } },
        HeaderCase { "/analytics.html", "/analytics.html?host=", { no_store, frame_policy("") } },
        HeaderCase { "/analytics.html", "/analytics.html?host=evil.example%3B%20script-src%20*",
            { no_store, frame_policy("") } },
        HeaderCase { "/analytics.html", "/analytics.html?host=evil.example%20https://other.example",
            { no_store, frame_policy("") } },
        HeaderCase {
            "/analytics.html", "/analytics.html?host=user@evil.example", { no_store, frame_policy("") } },
        HeaderCase {
            "/analytics.html", "/analytics.html?host=a.example:123456", { no_store, frame_policy("") } },
        HeaderCase { "/analytics.html", "/analytics.html?host=a.example:", { no_store, frame_policy("") } },
        HeaderCase { "/analytics.html", "/analytics.html?host=:443", { no_store, frame_policy("") } }));

TEST(ContentTypes, each_kind_of_page_file_has_its_type)
{
    struct TypeCase {
        char const* key;
        char const* type;
    };
    // The type follows the last extension of the last path part, whatever its case: "logo.PNG" is
    // a PNG image, "archive.tar.gz" counts as "gz", and the dot in "/assets.d/README" belongs to a
    // folder. Unlisted or absent extensions get the general binary type.
    for (auto const& [key, type] : { TypeCase { "/index.html", "text/html" },
             TypeCase { "/assets/index-5Tdjbu7G.js", "text/javascript" },
             TypeCase { "/a/b.mjs", "text/javascript" }, TypeCase { "/assets/index.css", "text/css" },
             TypeCase { "/assets/Exo2.ttf", "font/ttf" }, TypeCase { "/assets/exo.woff2", "font/woff2" },
             TypeCase { "/assets/bg.webp", "image/webp" }, TypeCase { "/assets/logo.PNG", "image/png" },
             TypeCase { "/assets/max.svg", "image/svg+xml" }, TypeCase { "/data.json", "application/json" },
             TypeCase { "/assets.d/README", "application/octet-stream" },
             TypeCase { "/archive.tar.gz", "application/octet-stream" } })
        EXPECT_EQ(built_in().content_type_of(key), type) << key;
}

TEST(PageHeaderList, a_list_that_is_not_one_is_refused_with_its_reason)
{
    struct BadCase {
        char const* text;
        char const* reason;
    };
    for (auto const& [text, reason] :
        {
            // Valid JSON of the wrong kind and text that is not JSON at all share one reason. Each
            // later row is a valid object with a single thing wrong, so its reason can only come
            // from that.
            BadCase { "[]", "the page header list is not a JSON object" },
            BadCase { "{not json", "the page header list is not a JSON object" },
            BadCase { R"({"otherContentType": "x", "everyFile": {}, "files": {}})",
                "the page header list has no object \"contentTypes\"" },
            BadCase { R"({"contentTypes": {}, "everyFile": {}, "files": {}})",
                "the page header list has no \"otherContentType\"" },
            BadCase { R"({"contentTypes": {"js": 1}, "otherContentType": "x", "everyFile": {}, "files": {}})",
                "the page header list's content type is not a text" },
            BadCase {
                R"({"contentTypes": {}, "otherContentType": "x", "everyFile": {}, "files": {"/a": []}})",
                "the page header list's /a is not an object" },
        }) {
        auto const parsed = shell::PageHeaders::parse(text);
        // Reading error() below needs a refused list, so an accepted one ends the whole test here,
        // later rows included.
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error(), reason) << text;
    }
}

} // namespace
