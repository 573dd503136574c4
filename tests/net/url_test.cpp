#include "net/url.h"
#include "net/url_checks.h"

#include <gtest/gtest.h>

#include <string>

using tervak::net::parse_url;
using tervak::net::UrlErrorKind;
using tervak::net::validate_custom_manifest_url;
using tervak::net::validate_https_url;

namespace {

struct SerialisationCase {
    char const* input;
    char const* serialisation;
};

struct FailureCase {
    char const* input;
    UrlErrorKind kind;
    char const* text;
};

} // namespace

TEST(Url, special_urls_serialise_by_the_whatwg_rules)
{
    SerialisationCase const cases[] = {
        { "https://Example.COM", "https://example.com/" },
        { "HTTPS://CDN.Example.com:443/Path/File.JSON", "https://cdn.example.com/Path/File.JSON" },
        { "http://example.com:80/", "http://example.com/" },
        { "https://example.com:8443", "https://example.com:8443/" },
        { "https://example.com:/a", "https://example.com/a" },
        { "  \t https://example.com/a b?c d#e f \n ", "https://example.com/a%20b?c%20d#e%20f" },
        { "https://exa\tmple.com/x\ny", "https://example.com/xy" },
        { "https:example.com", "https://example.com/" },
        { "https:\\\\example.com\\a\\b", "https://example.com/a/b" },
        { "https://example.com/a/./b/../c/%2e%2E/d", "https://example.com/a/d" },
        { "https://example.com/a/..", "https://example.com/" },
        { "https://example.com/a/.", "https://example.com/a/" },
        { "https://example.com/\"<>`{}", "https://example.com/%22%3C%3E%60%7B%7D" },
        { "https://example.com/?q='a'&b=\"c\"", "https://example.com/?q=%27a%27&b=%22c%22" },
        { "https://example.com/путь", "https://example.com/%D0%BF%D1%83%D1%82%D1%8C" },
        { "https://example.com/#frag`ment", "https://example.com/#frag%60ment" },
        { "https://example.com/?#", "https://example.com/?#" },
        { "https://us%65r:p@ss@Example.com/", "https://us%65r:p%40ss@example.com/" },
        { "https://user:@example.com/", "https://user@example.com/" },
        { "https://:secret@example.com/", "https://:secret@example.com/" },
        { "https://@example.com/", "https://example.com/" },
        { "https://%45xample.com/", "https://example.com/" },
        { "https://127.0.0.1:8080/a", "https://127.0.0.1:8080/a" },
        { "https://0x7f.1/", "https://127.0.0.1/" },
        { "https://2130706433/", "https://127.0.0.1/" },
        { "https://0177.0.0.01/", "https://127.0.0.1/" },
        { "https://[::1]:443/", "https://[::1]/" },
        { "https://[2001:DB8:0:0:1:0:0:1]/", "https://[2001:db8::1:0:0:1]/" },
        { "https://[::ffff:192.168.0.1]/", "https://[::ffff:c0a8:1]/" },
        { "https://пример.рф/", "https://xn--e1afmkfd.xn--p1ai/" },
        { "https://ПРИМЕР.РФ/", "https://xn--e1afmkfd.xn--p1ai/" },
        { "wss://example.com:443/", "wss://example.com/" },
        { "ftp://example.com:21/", "ftp://example.com/" },
    };
    for (auto const& c : cases) {
        auto const url = parse_url(c.input);
        ASSERT_TRUE(url.has_value()) << c.input << ": " << url.error().text();
        EXPECT_EQ(url->serialize(), c.serialisation) << c.input;
    }
}

TEST(Url, components_are_kept_apart)
{
    auto const url = parse_url("https://user:pass@example.com:8443/a/b?x=1#top");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->username, "user");
    EXPECT_EQ(url->password, "pass");
    EXPECT_EQ(url->host, "example.com");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->effective_port(), 8443);
    EXPECT_EQ(url->path, "/a/b");
    EXPECT_EQ(url->query, "x=1");
    EXPECT_EQ(url->fragment, "top");
    EXPECT_TRUE(url->has_credentials());
    EXPECT_EQ(parse_url("https://example.com")->effective_port(), 443);
}

TEST(Url, texts_that_are_not_absolute_special_urls_fail_with_the_reason)
{
    FailureCase const cases[] = {
        { "", UrlErrorKind::relative_without_base, "relative URL without a base" },
        { "example.com/manifest.json", UrlErrorKind::relative_without_base, "relative URL without a base" },
        { "/manifest.json", UrlErrorKind::relative_without_base, "relative URL without a base" },
        { "1https://example.com", UrlErrorKind::relative_without_base, "relative URL without a base" },
        { "https://", UrlErrorKind::empty_host, "empty host" },
        { "https:///", UrlErrorKind::empty_host, "empty host" },
        { "https://user@/", UrlErrorKind::empty_host, "empty host" },
        { "https://:443/", UrlErrorKind::empty_host, "empty host" },
        { "https://exa mple.com/", UrlErrorKind::invalid_domain_character, "invalid domain character" },
        { "https://exa%20mple.com/", UrlErrorKind::invalid_domain_character, "invalid domain character" },
        { "https://a<b/", UrlErrorKind::invalid_domain_character, "invalid domain character" },
        { "https://example.com:99999/", UrlErrorKind::invalid_port, "invalid port number" },
        { "https://example.com:8o/", UrlErrorKind::invalid_port, "invalid port number" },
        { "https://1.2.3.256/", UrlErrorKind::invalid_ipv4_address, "invalid IPv4 address" },
        { "https://1.2.3.4.5/", UrlErrorKind::invalid_ipv4_address, "invalid IPv4 address" },
        { "https://example.09/", UrlErrorKind::invalid_ipv4_address, "invalid IPv4 address" },
        { "https://[::1/", UrlErrorKind::invalid_ipv6_address, "invalid IPv6 address" },
        { "https://[1:2:3:4:5:6:7:8:9]/", UrlErrorKind::invalid_ipv6_address, "invalid IPv6 address" },
        { "https://xn--a.com/", UrlErrorKind::invalid_international_domain,
            "invalid international domain name" },
        { "file:///etc/passwd", UrlErrorKind::unsupported_scheme, "URL scheme is not supported: file" },
        { "mailto:someone@example.com", UrlErrorKind::unsupported_scheme,
            "URL scheme is not supported: mailto" },
        { "tervak://oauth/yandex/complete?state=1", UrlErrorKind::unsupported_scheme,
            "URL scheme is not supported: tervak" },
    };
    for (auto const& c : cases) {
        auto const url = parse_url(c.input);
        ASSERT_FALSE(url.has_value()) << c.input << " parsed as " << url->serialize();
        EXPECT_EQ(url.error().kind, c.kind) << c.input;
        EXPECT_EQ(url.error().text(), c.text) << c.input;
    }
}

TEST(ValidateCustomManifestUrl, answers_the_trimmed_normalised_address)
{
    EXPECT_EQ(
        validate_custom_manifest_url("  https://CDN.Example.com:443/tervak/custom/manifest.json \u3000"),
        "https://cdn.example.com/tervak/custom/manifest.json");
    EXPECT_EQ(validate_custom_manifest_url("https://example.com"), "https://example.com/");
    EXPECT_EQ(validate_custom_manifest_url("https://example.com/a b.json"), "https://example.com/a%20b.json");
}

TEST(ValidateCustomManifestUrl, refuses_what_is_not_a_full_https_url_without_credentials)
{
    std::string const not_a_url = "Введите корректный полный HTTPS URL manifest";
    std::string const not_https = "Custom manifest должен быть HTTPS URL без учётных данных";
    std::pair<char const*, std::string> const cases[] = {
        { "", not_a_url },
        { "   ", not_a_url },
        { "example.com/manifest.json", not_a_url },
        { "https://exa mple.com/", not_a_url },
        { "http://example.com/manifest.json", not_https },
        { "https://user@example.com/manifest.json", not_https },
        { "https://user:secret@example.com/manifest.json", not_https },
        { "https://:secret@example.com/manifest.json", not_https },
        { "file:///etc/passwd", not_https },
        { "ftp://example.com/manifest.json", not_https },
        { "mailto:someone@example.com", not_https },
    };
    for (auto const& [input, text] : cases) {
        auto const result = validate_custom_manifest_url(input);
        ASSERT_FALSE(result.has_value()) << input;
        EXPECT_EQ(result.error(), text) << input;
    }
}

TEST(ValidateHttpsUrl, accepts_plain_https_and_names_the_label_in_refusals)
{
    EXPECT_TRUE(validate_https_url("URL патча", "https://cdn.example.com/patch-catalog.json").has_value());
    EXPECT_TRUE(validate_https_url("URL патча", " https://cdn.example.com/x ").has_value());

    std::pair<char const*, std::string> const cases[] = {
        { "", "Некорректный URL патча: relative URL without a base" },
        { "https://:99999/", "Некорректный URL патча: empty host" },
        { "https://example.com:99999/", "Некорректный URL патча: invalid port number" },
        { "http://example.com/", "URL патча должен быть HTTPS URL без учётных данных" },
        { "https://user@example.com/", "URL патча должен быть HTTPS URL без учётных данных" },
        { "https://:secret@example.com/", "URL патча должен быть HTTPS URL без учётных данных" },
        { "file:///etc/passwd", "URL патча должен быть HTTPS URL без учётных данных" },
    };
    for (auto const& [input, text] : cases) {
        auto const result = validate_https_url("URL патча", input);
        ASSERT_FALSE(result.has_value()) << input;
        EXPECT_EQ(result.error(), text) << input;
    }
    EXPECT_EQ(validate_https_url("URL тома tvpak", "http://example.com/v.001").error(),
        "URL тома tvpak должен быть HTTPS URL без учётных данных");
}
