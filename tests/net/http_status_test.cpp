#include "net/http_response.h"
#include "net/http_status.h"

#include <gtest/gtest.h>

using tervak::net::reason_phrase;
using tervak::net::status_text;

TEST(HttpStatus, status_text_joins_the_code_and_its_standard_phrase)
{
    std::pair<int, char const*> const cases[] = {
        { 200, "200 OK" },
        { 202, "202 Accepted" },
        { 206, "206 Partial Content" },
        { 302, "302 Found" },
        { 403, "403 Forbidden" },
        { 404, "404 Not Found" },
        { 408, "408 Request Timeout" },
        { 416, "416 Range Not Satisfiable" },
        { 429, "429 Too Many Requests" },
        { 500, "500 Internal Server Error" },
        { 503, "503 Service Unavailable" },
        { 511, "511 Network Authentication Required" },
        { 299, "299 <unknown status code>" },
        { 599, "599 <unknown status code>" },
        { 0, "0 <unknown status code>" },
        { 999, "999 <unknown status code>" },
    };
    for (auto const& [status, text] : cases)
        EXPECT_EQ(status_text(status), text) << status;
}

TEST(HttpStatus, reason_phrase_is_absent_for_unregistered_codes)
{
    EXPECT_EQ(reason_phrase(418), "I'm a teapot");
    EXPECT_EQ(reason_phrase(100), "Continue");
    EXPECT_FALSE(reason_phrase(306).has_value());
    EXPECT_FALSE(reason_phrase(-1).has_value());
}

TEST(HttpStatus, a_head_is_a_success_for_2xx_and_an_error_for_4xx_and_5xx)
{
    struct Case {
        int status;
        bool success;
        bool error;
    };
    Case const cases[] = {
        { 199, false, false },
        { 200, true, false },
        { 299, true, false },
        { 304, false, false },
        { 399, false, false },
        { 400, false, true },
        { 404, false, true },
        { 503, false, true },
        { 599, false, true },
        { 600, false, false },
    };
    for (auto const& entry : cases) {
        tervak::net::HttpResponseHead const head { .status = entry.status };
        EXPECT_EQ(head.is_success(), entry.success) << entry.status;
        EXPECT_EQ(head.is_error(), entry.error) << entry.status;
    }
}
