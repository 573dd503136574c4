/*
 * Builds GET and POST requests and answers questions about a received head. The declared length is
 * read through the same lookup as other headers, and the error text is put together from the
 * status text and the final address.
 */
#include "net/http_response.h"

#include "base/ascii_case.h"
#include "net/http_status.h"

#include <charconv>

namespace tervak::net {

namespace {

} // namespace

std::string ByteRange::header_value() const
{
    // With first 0 and last 499 this gives "bytes=0-499"; with first 500 and no last,
    // "bytes=500-".
    auto text = "bytes=" + std::to_string(first) + "-";
    if (last)
        text += std::to_string(*last);
    return text;
}

HttpRequest HttpRequest::get(std::string url)
{
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

HttpRequest HttpRequest::post(std::string url, std::string body, std::string content_type)
{
    HttpRequest request;
    request.method = HttpMethod::post;
    request.url = std::move(url);
    request.body = std::move(body);
    request.headers.push_back({ "Content-Type", std::move(content_type) });
    return request;
}

std::optional<std::string> HttpResponseHead::header(std::string_view name) const
{
    for (auto const& entry : headers) {
        if (base::equal_ignoring_ascii_case(entry.name, name))
            return entry.value;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> HttpResponseHead::content_length() const
{
    auto const value = header("Content-Length");
    if (!value || value->empty())
        return std::nullopt;
    std::uint64_t length = 0;
    auto const [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
    // The whole value must be digits that fit 64 bits: "12" gives 12, while "12, 12" stops at the
    // comma and counts as malformed.
    if (error != std::errc {} || end != value->data() + value->size())
        return std::nullopt;
    return length;
}

std::string HttpResponseHead::status_text() const { return net::status_text(status); }

std::string HttpResponseHead::status_error_text() const
{
    // A status below 500 gets the client wording, so the text fits only when is_error holds.
    std::string text = status >= 500 ? "HTTP status server error (" : "HTTP status client error (";
    text += status_text();
    text += ") for url (";
    text += effective_url;
    text += ')';
    return text;
}

} // namespace tervak::net
