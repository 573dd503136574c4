/*
 * Gives the tracker tests an account whose analytics posts go to the local CDN, so that they can
 * send an event and then read what arrived through posts().
 */
#pragma once

#include "account/tracker_authorization.h"
#include "account_fixture.h"
#include "support/cdn_test.h"

#include <chrono>
#include <memory>
#include <string>

namespace account_test {

// The analytics service played by the local CDN, with an authorization value
// enciphered the way the build keeps it.
class TrackerTest : public tervak::test::CdnTest {
protected:
    static constexpr char const* event_path = "/v1/customEvent/";
    static constexpr char const* authorization = "Bearer s2s-AUTH-value-4711";

    // The base class is set up first because the settings below ask cdn() for its URL and its CA
    // file.
    void SetUp() override
    {
        CdnTest::SetUp();
        // The cipher takes only a 32-byte key and a 16-byte counter. With other lengths it fails,
        // and value_or would quietly leave the authorization empty.
        std::string const key(32, 'k');
        std::string const counter(16, 'c');
        tervak::account::TrackerSettings tracker {
            .endpoint = cdn().url(event_path) + "?idApp=77",
            .authorization
            = { key, counter, tervak::account::aes_256_ctr(key, counter, authorization).value_or("") },
            .timeout = std::chrono::seconds(10),
            .client = { .ca_file = cdn().ca_file() },
        };
        account = std::make_unique<AccountFixture>(
            std::move(tracker), tervak::account::SignInSettings { .client = { .ca_file = cdn().ca_file() } });
    }

    // Looks requests up by path alone; the idApp query is not part of the key.
    std::vector<tervak::test::CdnRequest> posts() { return cdn().requests_for(event_path); }

    std::unique_ptr<AccountFixture> account;
};

} // namespace account_test
