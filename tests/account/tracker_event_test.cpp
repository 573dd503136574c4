/*
 * Turns a goal name into the parts of an analytics post and checks each part by itself: the JSON
 * body, the endpoint URL and the enciphered Authorization value with its hex form. Small helpers
 * feed the tests: body_of flattens a built body into a string, authorization_of enciphers a text
 * under fixed test keys, and from_hex and to_hex move between bytes and digits. The tests on
 * TrackerWithoutService then run send_tracker_event on an account that lacks a setting, wait for
 * its tasks, and read the reason from the log.
 */
#include "account/tracker_event.h"

#include "account/tracker_authorization.h"
#include "account_fixture.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using tervak::account::aes_256_ctr;
using tervak::account::decipher_tracker_authorization;
using tervak::account::send_tracker_event;
using tervak::account::tracker_authorization_from_hex;
using tervak::account::tracker_custom_event;
using tervak::account::tracker_endpoint_url;
using tervak::account::tracker_event_body;
using tervak::account::tracker_event_for_state;
using tervak::account::TrackerAuthorization;

namespace {

std::string const lvid = "0123456789abcdef0123456789ABCDEF";
// Whole seconds since the Unix epoch, so the same number shows up in the expected bodies as
// eventTimestamp 1700000000.
auto const at_2024 = std::chrono::system_clock::time_point { 1'700'000'000s };

// A body that could not be built becomes "<failed>", which matches no expected JSON, so the
// comparison fails with a readable text instead of reading an empty result.
std::string body_of(std::string_view goal, std::optional<std::string> yandex_id,
    std::chrono::system_clock::time_point now = at_2024)
{
    return tracker_event_body(tracker_custom_event(goal, yandex_id, now, lvid)).value_or("<failed>");
}

TEST(TrackerEventBody, is_compact_with_the_user_id_between_name_and_time_when_one_is_stored)
{
    EXPECT_EQ(body_of("GameFirstRun", std::nullopt),
        R"({"customEventName":"GameFirstRun","eventTimestamp":1700000000,"lvid":"0123456789abcdef0123456789ABCDEF"})");
    // A stored id is sent exactly as it stands, spaces included; only an id made of nothing but
    // blanks counts as absent, as the next comparison shows.
    EXPECT_EQ(body_of("GameFirstRun", " 123 "),
        R"({"customEventName":"GameFirstRun","customUserId":" 123 ","eventTimestamp":1700000000,)"
        R"("lvid":"0123456789abcdef0123456789ABCDEF"})");
    EXPECT_EQ(body_of("GameFirstRun", " \t"), body_of("GameFirstRun", std::nullopt));
    // A clock five seconds before the epoch gives the timestamp 0, not a negative or wrapped
    // number.
    EXPECT_EQ(body_of("X", std::nullopt, std::chrono::system_clock::time_point { -5s }),
        R"({"customEventName":"X","eventTimestamp":0,"lvid":"0123456789abcdef0123456789ABCDEF"})");
}

TEST(TrackerEndpointUrl, joins_base_path_and_application_id)
{
    // The base may end in a slash or not; both forms must give one slash before v1.
    EXPECT_EQ(tracker_endpoint_url("https://t.example", "42"), "https://t.example/v1/customEvent/?idApp=42");
    EXPECT_EQ(tracker_endpoint_url("https://t.example/", "42"), "https://t.example/v1/customEvent/?idApp=42");
    // If either part is empty or blank the whole URL is empty, so callers can take an empty URL to
    // mean that no endpoint is set.
    EXPECT_EQ(tracker_endpoint_url("", "42"), "");
    EXPECT_EQ(tracker_endpoint_url("https://t.example", " "), "");
}

// Reads two digits per byte, so "603d" gives 0x60 and 0x3d. An odd last digit is dropped, and
// because the test is i + 1 < size, an empty text skips the loop without the size wrapping below
// zero. A pair that starts with no hex digit makes std::stoi throw.
std::string from_hex(std::string_view hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// NIST SP 800-38A, F.5.5 (CTR-AES256.Encrypt), the first two blocks.
TEST(Aes256Ctr, matches_the_published_test_vector_both_ways)
{
    auto const key = from_hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    // The last byte is ff, so the second block needs a counter that carries into the byte before
    // it: the ending feff becomes ff00. One block alone would not show a wrong carry.
    auto const counter = from_hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    auto const clear = from_hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    auto const enciphered = from_hex("601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5");
    EXPECT_EQ(aes_256_ctr(key, counter, clear), enciphered);
    // CTR mode XORs the data with a key stream, so the same call enciphers and deciphers.
    // authorization_of relies on this to make values that decipher_tracker_authorization can read.
    EXPECT_EQ(aes_256_ctr(key, counter, enciphered), clear);
    // Dropping one byte leaves a 31-byte key, which must be refused with this exact text and not
    // padded.
    EXPECT_EQ(aes_256_ctr(key.substr(1), counter, clear),
        tervak::failure("AES-256-CTR needs a 32-byte key and a 16-byte counter block"));
}

// As hex these are 32 bytes of 0x11 and 16 bytes of 0x22, just the lengths the cipher demands.
std::string const test_key_hex(64, '1');
std::string const test_counter_hex(32, '2');

// Enciphers a clear text under the test key and counter and fills the result by position: key,
// counter, enciphered. Should the cipher fail, the last field is left empty.
TrackerAuthorization authorization_of(std::string_view clear)
{
    auto const key = from_hex(test_key_hex);
    auto const counter = from_hex(test_counter_hex);
    return { key, counter, aes_256_ctr(key, counter, clear).value_or("") };
}

TEST(TrackerAuthorizationValue, counts_only_as_text_that_fits_a_header)
{
    EXPECT_EQ(decipher_tracker_authorization(authorization_of("Bearer abc")), "Bearer abc");
    // White space around the value is trimmed, a final line break included, but a line break
    // inside it is refused below, since it would begin a second header line.
    EXPECT_EQ(decipher_tracker_authorization(authorization_of(" Bearer abc\n")), "Bearer abc");
    for (auto const* clear : { "", " \t ", "Bearer\r\nX-Other: 1", "\xff\xfe" })
        EXPECT_EQ(decipher_tracker_authorization(authorization_of(clear)), std::nullopt) << clear;
    // A default value has no key to decipher with and must give nullopt as well, not an error or
    // an empty header.
    EXPECT_EQ(decipher_tracker_authorization({}), std::nullopt);
}

// Writes two upper-case digits per byte, high half first, so 0xAF becomes "AF". The casts to
// unsigned char matter where char is signed: a byte from 0x80 up would otherwise be negative and
// its shifted value would index outside the digits.
std::string to_hex(std::string_view bytes)
{
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string hex;
    for (auto const c : bytes) {
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 0x0F];
    }
    return hex;
}

TEST(TrackerAuthorizationValue, the_hex_settings_must_all_be_well_formed)
{
    auto const value = authorization_of("Bearer abc");
    auto const value_hex = to_hex(value.enciphered);
    // Well-formed settings must give back the very bytes that were turned into hex, which also
    // checks that each setting lands in its own field.
    EXPECT_EQ(tracker_authorization_from_hex(test_key_hex, test_counter_hex, value_hex), value);
    struct Case {
        std::string key, counter, enciphered;
    };
    // In turn: a key of 31 bytes, a counter of 17, a value with an odd digit count (19 for the ten
    // bytes of "Bearer abc"), a value of the right length ending in non-hex digits, and nothing at
    // all. One bad setting empties the whole result, so a half-filled authorization never comes
    // out.
    for (auto const& c : std::vector<Case> {
             { test_key_hex.substr(2), test_counter_hex, value_hex },
             { test_key_hex, test_counter_hex + "22", value_hex },
             { test_key_hex, test_counter_hex, value_hex.substr(1) },
             { test_key_hex, test_counter_hex, value_hex.substr(2) + "zz" },
             { "", "", "" },
         })
        EXPECT_EQ(tracker_authorization_from_hex(c.key, c.counter, c.enciphered), TrackerAuthorization {})
            << c.key << " " << c.counter << " " << c.enciphered;
}

TEST(TrackerEventForState, needs_a_visitor_id_of_32_hexadecimal_digits)
{
    tervak::core::PersistedState state;
    state.yandex_id = "55";
    state.mytracker_lvid = lvid;
    // The visitor id mixes lower-case and upper-case digits, and both are accepted unchanged.
    EXPECT_EQ(tracker_event_for_state("GameFirstRun", state, at_2024),
        tracker_custom_event("GameFirstRun", "55", at_2024, lvid));
    // These have 31 digits, 33 digits, 32 characters with one that is no hex digit, and none. Each
    // must stop the event as a whole, not send it without the id.
    for (auto const& malformed : { lvid.substr(1), lvid + "0", lvid.substr(1) + "g", std::string() }) {
        state.mytracker_lvid = malformed;
        EXPECT_EQ(tracker_event_for_state("GameFirstRun", state, at_2024), std::nullopt) << malformed;
    }
}

class TrackerWithoutService : public testing::Test {
protected:
    account_test::AccountFixture account;
};

TEST_F(TrackerWithoutService, a_build_without_a_value_sends_nothing_and_says_so_in_debug_qa_mode)
{
    account.write_state(R"({"debqa":true})");
    send_tracker_event(account.context(), "GameFirstRun");
    account.wait_for_tasks();
    auto const log = account.sensitive_log();
    // The account has no authorization here and no endpoint either, as the next test relies on, so
    // the missing authorization is the one reported first.
    EXPECT_NE(
        log.find(
            "=====\nMyTracker request was not sent: S2S Authorization key is missing from this build.\n"),
        std::string::npos)
        << log;
    // The line break is part of the search: a sent post is headed "MyTracker request" alone on its
    // line, while the entry above goes on with "was not sent" and so does not match.
    EXPECT_EQ(log.find("MyTracker request\n"), std::string::npos) << log;
}

TEST_F(TrackerWithoutService, a_build_without_an_address_sends_nothing_and_says_so_in_debug_qa_mode)
{
    // With the authorization filled in, the missing endpoint is the only thing left to stop the
    // post.
    account.context().tracker.authorization = authorization_of("Bearer abc");
    account.write_state(R"({"debqa":true})");
    send_tracker_event(account.context(), "GameFirstRun");
    account.wait_for_tasks();
    EXPECT_NE(
        account.sensitive_log().find(
            "=====\nMyTracker request was not sent: the MyTracker endpoint is missing from this build.\n"),
        std::string::npos)
        << account.sensitive_log();
}

} // namespace
