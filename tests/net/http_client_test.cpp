#include "net/http_client.h"

#include "core/sha256_hex.h"
#include "support/cdn_test.h"
#include "support/fixture_files.h"
#include "support/temporary_folder.h"
#include "support/temporary_launcher_home.h"
#include "support/test_certificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using tervak::net::ByteRange;
using tervak::net::HttpClient;
using tervak::net::HttpClientOptions;
using tervak::net::HttpErrorKind;
using tervak::net::HttpPhase;
using tervak::net::HttpRequest;
using tervak::net::HttpResponseHead;
using tervak::net::ResponseFlow;
using tervak::net::ResponseHandler;
using tervak::net::SchemePolicy;
using tervak::test::CdnFault;
using tervak::test::CdnJsonAnswer;
using tervak::test::patterned_bytes;
using testing::HasSubstr;

namespace {

class HttpClientTest : public tervak::test::CdnTest {
protected:
    HttpClient client(HttpClientOptions options = {})
    {
        if (!options.ca_file)
            options.ca_file = cdn().ca_file();
        auto made = HttpClient::create(std::move(options));
        EXPECT_TRUE(made.has_value()) << made.error();
        return std::move(*made);
    }
};

std::uint16_t closed_loopback_port()
{
    int const probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

} // namespace

TEST_F(HttpClientTest, three_range_requests_join_into_the_whole_file)
{
    auto const bytes = patterned_bytes(5 * 1024 * 1024, 7);
    fixture("/game/big.bin", bytes);
    auto const http = client();
    std::uint64_t const size = bytes.size();
    std::uint64_t const span = 2 * 1024 * 1024;

    std::string joined;
    for (std::uint64_t first = 0; first < size; first += span) {
        auto request = HttpRequest::get(cdn().url("/game/big.bin"));
        request.range = ByteRange { first, std::min(size, first + span) - 1 };
        auto const response = http.fetch(request);
        ASSERT_TRUE(response.has_value()) << response.error().text;
        EXPECT_EQ(response->head.status, 206);
        EXPECT_EQ(response->head.status_text(), "206 Partial Content");
        joined += response->body;
    }

    EXPECT_EQ(tervak::core::sha256_hex(joined), tervak::core::sha256_hex(bytes));
    std::vector<std::string> ranges;
    for (auto const& request : cdn().requests_for("/game/big.bin"))
        ranges.push_back(request.range.value_or("none"));
    EXPECT_THAT(
        ranges, testing::ElementsAre("bytes=0-2097151", "bytes=2097152-4194303", "bytes=4194304-5242879"));
    EXPECT_EQ(cdn().max_connections(), 1) << "sequential requests reuse one connection";
}

TEST_F(HttpClientTest, body_arrives_block_by_block_after_the_head)
{
    auto const bytes = patterned_bytes(1024 * 1024);
    fixture("/file.bin", bytes);
    std::vector<std::string> events;
    std::string received;
    ResponseHandler handler;
    handler.on_head = [&](HttpResponseHead const& head) {
        events.push_back("head " + head.status_text() + " " + head.header("content-length").value_or("?"));
        return ResponseFlow::proceed;
    };
    handler.on_block = [&](std::span<std::byte const> block) {
        if (events.back() != "block")
            events.push_back("block");
        received.append(reinterpret_cast<char const*>(block.data()), block.size());
        return ResponseFlow::proceed;
    };

    auto const head = client().send(HttpRequest::get(cdn().url("/file.bin")), handler);

    ASSERT_TRUE(head.has_value()) << head.error().text;
    EXPECT_THAT(events, testing::ElementsAre("head 200 OK 1048576", "block"));
    EXPECT_EQ(received, bytes);
    EXPECT_EQ(head->content_length(), bytes.size());
}

TEST_F(HttpClientTest, a_stalled_response_stops_soon_after_the_caller_asks)
{
    fixture("/stall.bin", patterned_bytes(100000));
    cdn().set_fault("/stall.bin", CdnFault { .stall_after_bytes = 1000 });
    std::atomic<bool> stop = false;
    std::atomic<std::int64_t> stop_asked_at = 0;
    std::uint64_t received = 0;
    ResponseHandler handler;
    handler.on_block = [&](std::span<std::byte const> block) {
        received += block.size();
        if (received >= 1000 && !stop) {
            // The stop comes from another thread, as a cancel button would.
            std::thread([&] {
                std::this_thread::sleep_for(200ms);
                stop_asked_at = std::chrono::steady_clock::now().time_since_epoch().count();
                stop = true;
            }).detach();
        }
        return ResponseFlow::proceed;
    };

    auto const result
        = client().send(HttpRequest::get(cdn().url("/stall.bin")), handler, [&] { return stop.load(); });
    auto const returned_at = std::chrono::steady_clock::now().time_since_epoch().count();

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, HttpErrorKind::stopped);
    EXPECT_EQ(result.error().phase, HttpPhase::receiving);
    EXPECT_EQ(received, 1000u);
    EXPECT_LT(std::chrono::steady_clock::duration(returned_at - stop_asked_at.load()), 100ms);
}

TEST_F(HttpClientTest, the_handler_may_stop_at_the_head_or_at_any_block)
{
    fixture("/file.bin", patterned_bytes(512 * 1024));
    auto const http = client();
    ResponseHandler at_head;
    at_head.on_head = [](HttpResponseHead const&) { return ResponseFlow::stop; };
    at_head.on_block = [](std::span<std::byte const>) -> ResponseFlow {
        ADD_FAILURE() << "no block after a stop";
        return ResponseFlow::stop;
    };
    auto const stopped_at_head = http.send(HttpRequest::get(cdn().url("/file.bin")), at_head);
    ASSERT_FALSE(stopped_at_head.has_value());
    EXPECT_EQ(stopped_at_head.error().kind, HttpErrorKind::stopped);

    int blocks = 0;
    ResponseHandler at_block;
    at_block.on_block = [&](std::span<std::byte const>) {
        return ++blocks == 1 ? ResponseFlow::stop : ResponseFlow::proceed;
    };
    auto const stopped_at_block = http.send(HttpRequest::get(cdn().url("/file.bin")), at_block);
    ASSERT_FALSE(stopped_at_block.has_value());
    EXPECT_EQ(stopped_at_block.error().kind, HttpErrorKind::stopped);
    EXPECT_EQ(blocks, 1);

    // A stopped transfer leaves the client ready for the next request.
    EXPECT_TRUE(http.fetch(HttpRequest::get(cdn().url("/file.bin"))).has_value());
}

TEST_F(HttpClientTest, a_post_to_a_server_that_never_answers_fails_after_its_time_out)
{
    cdn().set_fault("/v1/customEvent/", CdnFault { .stall_before_headers = true });
    auto request = HttpRequest::post(
        cdn().url("/v1/customEvent/?idApp=1"), R"({"customEventName":"X"})", "application/json");
    request.headers.push_back({ "Authorization", "secret-value" });
    request.timeouts.total = 1s;

    auto const started = std::chrono::steady_clock::now();
    auto const result = client().fetch(request);
    auto const elapsed = std::chrono::steady_clock::now() - started;

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, HttpErrorKind::timed_out);
    EXPECT_TRUE(result.error().before_response());
    EXPECT_THAT(result.error().text, HasSubstr("timed out"));
    EXPECT_GE(elapsed, 900ms) << "libcurl measures from its own start, a little later";
    EXPECT_LT(elapsed, 5s);
    auto const seen = cdn().requests_for("/v1/customEvent/");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].query, "idApp=1");
    EXPECT_EQ(seen[0].body, R"({"customEventName":"X"})");
    EXPECT_EQ(seen[0].headers.at("content-type"), "application/json");
    EXPECT_EQ(seen[0].headers.at("authorization"), "secret-value");
}

TEST_F(HttpClientTest, file_urls_are_refused_without_touching_the_file_system)
{
    auto const http = client();
    for (auto const policy : { SchemePolicy::http_or_https, SchemePolicy::https_only }) {
        auto request = HttpRequest::get("file:///etc/passwd");
        request.schemes = policy;
        auto const result = http.fetch(request);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, HttpErrorKind::refused_scheme);
    }

    // Opening a FIFO for reading blocks until a writer comes: a client that
    // touched the path would hang here instead of answering.
    tervak::test::TemporaryFolder folder;
    auto const fifo = folder.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto answer = std::async(
        std::launch::async, [&] { return http.fetch(HttpRequest::get("file://" + fifo.string())); });
    if (answer.wait_for(5s) != std::future_status::ready) {
        int const unblock = open(fifo.c_str(), O_WRONLY);
        close(unblock);
        FAIL() << "the client opened the FIFO";
    }
    auto const result = answer.get();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, HttpErrorKind::refused_scheme);
    EXPECT_THAT(result.error().text, HasSubstr("file"));
}

TEST_F(HttpClientTest, redirects_to_http_are_followed_only_where_http_is_allowed)
{
    fixture("/target.txt", "plain");
    cdn().set_fault("/moved.txt", CdnFault { .redirect_to = cdn().http_url("/target.txt") });
    auto const http = client();

    auto https_only = HttpRequest::get(cdn().url("/moved.txt"));
    https_only.schemes = SchemePolicy::https_only;
    auto const refused = http.fetch(https_only);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, HttpErrorKind::refused_scheme);
    EXPECT_TRUE(cdn().requests_for("/target.txt").empty());

    auto const followed = http.fetch(HttpRequest::get(cdn().url("/moved.txt")));
    ASSERT_TRUE(followed.has_value()) << followed.error().text;
    EXPECT_EQ(followed->body, "plain");
    EXPECT_EQ(followed->head.effective_url, cdn().http_url("/target.txt"));

    auto plain = HttpRequest::get(cdn().http_url("/target.txt"));
    plain.schemes = SchemePolicy::https_only;
    EXPECT_EQ(http.fetch(plain).error().kind, HttpErrorKind::refused_scheme);
}

TEST_F(HttpClientTest, redirects_stop_after_ten)
{
    fixture("/end.txt", "end");
    for (int i = 0; i < 11; ++i)
        cdn().set_fault(
            "/hop" + std::to_string(i), CdnFault { .redirect_to = "/hop" + std::to_string(i + 1) });
    cdn().set_fault("/hop11", CdnFault { .redirect_to = "/end.txt" });
    auto const http = client();

    auto const too_many = http.fetch(HttpRequest::get(cdn().url("/hop0")));
    ASSERT_FALSE(too_many.has_value());
    EXPECT_EQ(too_many.error().kind, HttpErrorKind::too_many_redirects);

    auto const ten = http.fetch(HttpRequest::get(cdn().url("/hop2")));
    ASSERT_TRUE(ten.has_value()) << ten.error().text;
    EXPECT_EQ(ten->body, "end");
}

TEST_F(HttpClientTest, only_a_trusted_certificate_is_accepted)
{
    fixture("/a.txt", "trusted");
    auto const url = cdn().url("/a.txt");

    auto const trusted = client().fetch(HttpRequest::get(url));
    ASSERT_TRUE(trusted.has_value()) << trusted.error().text;
    EXPECT_EQ(trusted->body, "trusted");

    auto const other_ca
        = client({ .ca_file = tervak::test::test_certificates().other_ca_file }).fetch(HttpRequest::get(url));
    ASSERT_FALSE(other_ca.has_value());
    EXPECT_EQ(other_ca.error().kind, HttpErrorKind::certificate_refused);

    auto system_store = HttpClient::create();
    ASSERT_TRUE(system_store.has_value());
    auto const untrusted = system_store->fetch(HttpRequest::get(url));
    ASSERT_FALSE(untrusted.has_value());
    EXPECT_EQ(untrusted.error().kind, HttpErrorKind::certificate_refused);
    EXPECT_TRUE(cdn().requests_for("/a.txt").size() == 1) << "a refused handshake sends no request";
}

TEST_F(HttpClientTest, the_ca_bundle_variables_name_the_trusted_authorities_unless_the_client_names_its_own)
{
    fixture("/a.txt", "trusted");
    auto const url = cdn().url("/a.txt");
    auto const cdn_ca = cdn().ca_file().string();
    auto const other_ca = tervak::test::test_certificates().other_ca_file.string();
    struct Case {
        std::optional<std::string> curl_ca_bundle;
        std::optional<std::string> ssl_cert_file;
        bool trusted;
    };
    // As curl's own tool reads them: CURL_CA_BUNDLE first, then SSL_CERT_FILE.
    Case const cases[] = {
        { std::nullopt, cdn_ca, true },
        { cdn_ca, std::nullopt, true },
        { cdn_ca, other_ca, true },
        { other_ca, cdn_ca, false },
    };
    for (auto const& c : cases) {
        tervak::test::ScopedEnvironment environment;
        for (auto const& [name, value] : { std::pair { "CURL_CA_BUNDLE", c.curl_ca_bundle },
                 std::pair { "SSL_CERT_FILE", c.ssl_cert_file } }) {
            if (value)
                environment.set(name, *value);
            else
                environment.unset(name);
        }
        auto http = HttpClient::create();
        ASSERT_TRUE(http.has_value()) << http.error();
        EXPECT_EQ(http->fetch(HttpRequest::get(url)).has_value(), c.trusted)
            << c.curl_ca_bundle.value_or("-") << " " << c.ssl_cert_file.value_or("-");
    }

    tervak::test::ScopedEnvironment environment;
    environment.set("SSL_CERT_FILE", cdn_ca);
    auto const own = client({ .ca_file = other_ca }).fetch(HttpRequest::get(url));
    ASSERT_FALSE(own.has_value());
    EXPECT_EQ(own.error().kind, HttpErrorKind::certificate_refused);
}

TEST_F(HttpClientTest, the_body_limit_refuses_declared_and_received_excess)
{
    fixture("/doc.json", std::string(4096, 'x'));
    auto const http = client();
    auto request = HttpRequest::get(cdn().url("/doc.json"));

    request.body_limit = 4096;
    auto const exact = http.fetch(request);
    ASSERT_TRUE(exact.has_value()) << exact.error().text;
    EXPECT_EQ(exact->body.size(), 4096u);

    request.body_limit = 4095;
    bool any_block = false;
    ResponseHandler handler;
    handler.on_block = [&](std::span<std::byte const>) {
        any_block = true;
        return ResponseFlow::proceed;
    };
    auto const declared = http.send(request, handler);
    ASSERT_FALSE(declared.has_value());
    EXPECT_EQ(declared.error().kind, HttpErrorKind::too_large);
    EXPECT_FALSE(any_block) << "a declared length over the limit stops before the body";

    cdn().set_fault("/doc.json", CdnFault { .chunked = true });
    auto const received = http.fetch(request);
    ASSERT_FALSE(received.has_value());
    EXPECT_EQ(received.error().kind, HttpErrorKind::too_large);
}

TEST_F(HttpClientTest, status_sequences_and_json_endpoints_answer_in_order)
{
    fixture("/file.bin", "data");
    cdn().set_fault("/file.bin", CdnFault { .status_sequence = { 503, 404 } });
    cdn().set_fault("/oauth/result",
        CdnFault { .json_sequence = {
                       CdnJsonAnswer { .status = 202, .body = R"({"ok":false,"status":"pending"})" },
                       CdnJsonAnswer { .status = 403, .body = R"({"ok":false})" },
                   } });
    auto const http = client();

    std::vector<std::string> statuses;
    for (int i = 0; i < 3; ++i)
        statuses.push_back(http.fetch(HttpRequest::get(cdn().url("/file.bin")))->head.status_text());
    EXPECT_THAT(statuses, testing::ElementsAre("503 Service Unavailable", "404 Not Found", "200 OK"));

    auto const pending = http.fetch(HttpRequest::get(cdn().url("/oauth/result?state=abc")));
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->head.status, 202);
    EXPECT_EQ(pending->body, R"({"ok":false,"status":"pending"})");
    EXPECT_EQ(pending->head.header("Content-Type"), "application/json");
    for (int i = 0; i < 2; ++i) {
        auto const refused = http.fetch(HttpRequest::get(cdn().url("/oauth/result")));
        EXPECT_EQ(refused->head.status_text(), "403 Forbidden");
        EXPECT_EQ(refused->head.status_error_text(),
            "HTTP status client error (403 Forbidden) for url (" + cdn().url("/oauth/result") + ")");
    }
}

TEST_F(HttpClientTest, broken_bodies_are_read_failures_and_odd_bodies_arrive_as_sent)
{
    auto const bytes = patterned_bytes(300000);
    fixture("/file.bin", bytes);
    auto const http = client();
    auto const url = cdn().url("/file.bin");

    cdn().set_fault("/file.bin", CdnFault { .cut_after_bytes = 100000 });
    std::uint64_t received = 0;
    ResponseHandler counting;
    counting.on_block = [&](std::span<std::byte const> block) {
        received += block.size();
        return ResponseFlow::proceed;
    };
    auto const cut = http.send(HttpRequest::get(url), counting);
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().kind, HttpErrorKind::read_failed);
    EXPECT_EQ(cut.error().phase, HttpPhase::receiving);
    EXPECT_EQ(received, 100000u);

    cdn().set_fault("/file.bin", CdnFault { .times = 1, .cut_after_bytes = 10 });
    EXPECT_EQ(http.fetch(HttpRequest::get(url)).error().kind, HttpErrorKind::read_failed);
    EXPECT_EQ(http.fetch(HttpRequest::get(url))->body, bytes) << "the fault was for the first request only";

    auto ranged = HttpRequest::get(url);
    ranged.range = ByteRange { 1000, 1999 };
    cdn().set_fault("/file.bin", CdnFault { .ignore_range = true });
    auto const whole = http.fetch(ranged);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->head.status, 200);
    EXPECT_EQ(whole->body, bytes);

    cdn().set_fault("/file.bin", CdnFault { .empty_body = true });
    EXPECT_EQ(http.fetch(ranged)->body, "");

    cdn().set_fault("/file.bin", CdnFault { .extra_bytes = 10 });
    EXPECT_EQ(http.fetch(ranged)->body.size(), 1010u);

    cdn().set_fault("/file.bin", CdnFault { .wrong_bytes_downloads = 1 });
    EXPECT_NE(http.fetch(HttpRequest::get(url))->body, bytes);
    EXPECT_EQ(http.fetch(HttpRequest::get(url))->body, bytes);
}

TEST_F(HttpClientTest, a_slow_drip_is_ended_by_the_low_speed_limit)
{
    fixture("/slow.bin", patterned_bytes(100000));
    cdn().set_fault("/slow.bin", CdnFault { .drip_bytes_per_second = 200 });
    auto request = HttpRequest::get(cdn().url("/slow.bin"));
    request.timeouts.low_speed = tervak::net::LowSpeedLimit { .bytes_per_second = 1000, .duration = 1s };

    auto const result = client().fetch(request);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, HttpErrorKind::timed_out);
    EXPECT_EQ(result.error().phase, HttpPhase::receiving);
}

TEST_F(HttpClientTest, unreachable_and_unusable_addresses_fail_before_any_response)
{
    auto const http = client({ .timeouts = { .connect = 2s } });

    auto const closed
        = http.fetch(HttpRequest::get("https://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/"));
    ASSERT_FALSE(closed.has_value());
    EXPECT_EQ(closed.error().kind, HttpErrorKind::connect_failed);
    EXPECT_TRUE(closed.error().before_response());
    EXPECT_THAT(closed.error().text, HasSubstr("error sending request for url (https://127.0.0.1:"));

    auto const not_a_url = http.fetch(HttpRequest::get("not a url"));
    ASSERT_FALSE(not_a_url.has_value());
    EXPECT_EQ(not_a_url.error().kind, HttpErrorKind::invalid_url);
    EXPECT_THAT(not_a_url.error().text, HasSubstr("relative URL without a base"));

    auto const with_credentials = http.fetch(
        HttpRequest::get("https://user:secret@127.0.0.1:" + std::to_string(closed_loopback_port()) + "/"));
    ASSERT_FALSE(with_credentials.has_value());
    EXPECT_THAT(with_credentials.error().text, testing::Not(HasSubstr("secret")));
}

TEST_F(HttpClientTest, one_client_serves_several_threads_at_once)
{
    auto const bytes = patterned_bytes(2 * 1024 * 1024, 3);
    fixture("/shared.bin", bytes);
    cdn().set_fault("/shared.bin", CdnFault { .drip_bytes_per_second = 4 * 1024 * 1024 });
    auto const http = client();

    std::vector<std::future<std::string>> downloads;
    for (int i = 0; i < 3; ++i) {
        downloads.push_back(std::async(std::launch::async, [&] {
            auto const response = http.fetch(HttpRequest::get(cdn().url("/shared.bin")));
            return response ? response->body : response.error().text;
        }));
    }
    for (auto& download : downloads)
        EXPECT_EQ(tervak::core::sha256_hex(download.get()), tervak::core::sha256_hex(bytes));
    EXPECT_EQ(cdn().max_connections(), 3);
}

TEST(HttpClientOptions, a_missing_ca_file_fails_the_client)
{
    auto const made = HttpClient::create({ .ca_file = "/nonexistent/ca.pem" });
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), "CA file cannot be read: /nonexistent/ca.pem");
}
