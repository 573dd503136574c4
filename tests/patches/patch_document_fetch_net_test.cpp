#include "patches/patch_document_fetch.h"

#include "core/sha256_hex.h"
#include "support/cdn_test.h"
#include "support/fixture_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using tervak::net::HttpClientOptions;
using tervak::patches::fetch_patch_document;
using tervak::patches::patch_document_body_limit;
using tervak::test::CdnFault;
using tervak::test::CdnJsonAnswer;
using tervak::test::patterned_bytes;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

class PatchDocumentFetchTest : public tervak::test::CdnTest {
protected:
    HttpClientOptions options()
    {
        auto options = tervak::patches::patch_document_client_options();
        options.ca_file = cdn().ca_file();
        return options;
    }

    tervak::Result<std::string> fetch(std::string const& url, std::optional<std::uint64_t> size = {},
        std::optional<std::string_view> sha256 = {}, std::optional<HttpClientOptions> own = {})
    {
        return fetch_patch_document(url, size, sha256, own ? *own : options());
    }
};

// A loopback port that accepts connections (the kernel completes them from
// the backlog) but never speaks TLS: connecting never finishes.
class SilentListener {
public:
    SilentListener()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_socket, 8);
        socklen_t length = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { close(m_socket); }
    SilentListener(SilentListener const&) = delete;
    SilentListener& operator=(SilentListener const&) = delete;

    std::string url(std::string_view path) const
    {
        return "https://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }

private:
    int m_socket = -1;
    std::uint16_t m_port = 0;
};

} // namespace

TEST_F(PatchDocumentFetchTest, addresses_refused_by_the_https_rule_send_no_request)
{
    fixture("/patch-catalog.json", "{}");
    auto const with_user
        = "https://user:secret@127.0.0.1:" + std::to_string(cdn().port()) + "/patch-catalog.json";
    struct Case {
        std::string url;
        std::string text;
    };
    for (auto const& [url, text] : { Case { cdn().http_url("/patch-catalog.json"),
                                         "URL патча должен быть HTTPS URL без учётных данных" },
             Case { with_user, "URL патча должен быть HTTPS URL без учётных данных" },
             Case { "patch-catalog.json", "Некорректный URL патча: relative URL without a base" } }) {
        auto const result = fetch(url);
        ASSERT_FALSE(result.has_value()) << url;
        EXPECT_EQ(result.error(), text) << url;
    }
    EXPECT_TRUE(cdn().requests().empty());
}

TEST_F(PatchDocumentFetchTest, error_statuses_fail_and_other_statuses_answer_the_body)
{
    auto const missing = fetch(cdn().url("/missing.json"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(),
        "Описание патча недоступно: HTTP status client error (404 Not Found) for url ("
            + cdn().url("/missing.json") + ")");

    cdn().set_fault("/broken.json", CdnFault { .status_sequence = { 503 } });
    EXPECT_THAT(fetch(cdn().url("/broken.json")).error(),
        StartsWith("Описание патча недоступно: HTTP status server error (503 Service Unavailable)"));

    cdn().set_fault(
        "/empty.json", CdnFault { .json_sequence = { CdnJsonAnswer { .status = 204, .body = "" } } });
    auto const no_content = fetch(cdn().url("/empty.json"));
    ASSERT_TRUE(no_content.has_value()) << no_content.error();
    EXPECT_EQ(*no_content, "");

    fixture("/zero.json", "");
    auto const empty = fetch(cdn().url("/zero.json"));
    ASSERT_TRUE(empty.has_value()) << empty.error();
    EXPECT_EQ(*empty, "");
}

TEST_F(PatchDocumentFetchTest, a_declared_length_above_four_mebibytes_fails_before_the_body)
{
    auto const exact = patterned_bytes(patch_document_body_limit, 3);
    fixture("/exact.json", exact);
    auto const accepted = fetch(cdn().url("/exact.json"));
    ASSERT_TRUE(accepted.has_value()) << accepted.error();
    EXPECT_EQ(*accepted, exact);

    // The server declares the length, then sends nothing: only a check made
    // on the head can end the fetch with the size failure.
    fixture("/big.json", patterned_bytes(patch_document_body_limit + 1, 3));
    cdn().set_fault("/big.json", CdnFault { .stall_after_bytes = 0, .stall_seconds = 10 });
    auto const refused = fetch(cdn().url("/big.json"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Описание патча превышает допустимый размер");
}

TEST_F(PatchDocumentFetchTest, a_chunked_body_fails_as_soon_as_it_grows_past_four_mebibytes)
{
    fixture("/exact.json", patterned_bytes(patch_document_body_limit, 4));
    cdn().set_fault("/exact.json", CdnFault { .chunked = true });
    auto const accepted = fetch(cdn().url("/exact.json"));
    ASSERT_TRUE(accepted.has_value()) << accepted.error();
    EXPECT_EQ(accepted->size(), patch_document_body_limit);

    // One byte over, then a stall: the fetch must not wait for the rest.
    fixture("/growing.json", patterned_bytes(2 * patch_document_body_limit, 4));
    cdn().set_fault("/growing.json",
        CdnFault {
            .stall_after_bytes = patch_document_body_limit + 1, .stall_seconds = 10, .chunked = true });
    auto const refused = fetch(cdn().url("/growing.json"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Описание патча превышает допустимый размер");
}

TEST_F(PatchDocumentFetchTest, the_size_is_checked_before_the_digest)
{
    auto const body = patterned_bytes(999, 5);
    fixture("/patch-index.json", body);
    auto const url = cdn().url("/patch-index.json");
    auto const digest = tervak::core::sha256_hex(body);
    std::string upper = digest;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    EXPECT_EQ(fetch(url, 1000, digest).error(), "Размер patch-index не совпадает с каталогом");
    EXPECT_EQ(fetch(url, 999, tervak::core::sha256_hex("other")).error(),
        "SHA-256 patch-index не совпадает с каталогом");
    EXPECT_EQ(fetch(url, 999, digest.substr(1)).error(), "SHA-256 patch-index не совпадает с каталогом");
    EXPECT_EQ(fetch(url, 999, upper).value(), body);
    EXPECT_EQ(fetch(url, {}, digest).value(), body);
    EXPECT_EQ(fetch(url, 999, {}).value(), body);
}

TEST_F(PatchDocumentFetchTest, a_redirect_to_http_is_refused)
{
    fixture("/patch-catalog.json", "{}");
    cdn().set_fault("/moved.json", CdnFault { .redirect_to = cdn().http_url("/patch-catalog.json") });

    auto const result = fetch(cdn().url("/moved.json"));
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error(), StartsWith("Не удалось скачать описание патча: "));
    EXPECT_TRUE(cdn().requests_for("/patch-catalog.json").empty());
}

TEST_F(PatchDocumentFetchTest, the_connect_and_total_time_outs_end_the_fetch)
{
    SilentListener silent;
    auto short_connect = options();
    short_connect.timeouts.connect = 300ms;
    auto const connect = fetch(silent.url("/patch-catalog.json"), {}, {}, short_connect);
    ASSERT_FALSE(connect.has_value());
    EXPECT_THAT(connect.error(), StartsWith("Не удалось скачать описание патча: "));
    EXPECT_THAT(connect.error(), HasSubstr("timeout")) << "the TLS handshake counts as connecting";

    auto short_total = options();
    short_total.timeouts.total = 500ms;
    cdn().set_fault("/silent.json", CdnFault { .stall_before_headers = true, .stall_seconds = 10 });
    auto const before_head = fetch(cdn().url("/silent.json"), {}, {}, short_total);
    ASSERT_FALSE(before_head.has_value());
    EXPECT_THAT(before_head.error(), StartsWith("Не удалось скачать описание патча: "));
    EXPECT_THAT(before_head.error(), HasSubstr("timed out"));

    // Long enough for a handshake on a loaded machine, so the time runs out
    // while the body is read.
    auto reading_total = options();
    reading_total.timeouts.total = 3s;
    fixture("/slow.json", patterned_bytes(1000, 6));
    cdn().set_fault("/slow.json", CdnFault { .stall_after_bytes = 10, .stall_seconds = 10 });
    auto const while_reading = fetch(cdn().url("/slow.json"), {}, {}, reading_total);
    ASSERT_FALSE(while_reading.has_value());
    EXPECT_THAT(while_reading.error(), StartsWith("Не удалось прочитать описание патча: "));
    EXPECT_THAT(while_reading.error(), HasSubstr("timed out"));
}

TEST_F(PatchDocumentFetchTest, a_client_that_cannot_be_built_fails_with_its_reason)
{
    auto broken = options();
    broken.ca_file = fixture_root() / "no-such-ca.pem";
    auto const result = fetch(cdn().url("/patch-catalog.json"), {}, {}, broken);
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error(), StartsWith("Не удалось создать HTTP-клиент патчей: "));
    EXPECT_TRUE(cdn().requests().empty());
}
