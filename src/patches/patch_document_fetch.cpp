/*
 * Downloads one patch document into memory and hands back its body only if it passes the caller's
 * checks. The URL is checked before a client is built, so a rejected one costs no connection.
 * During the transfer the receiver's callbacks watch the head and then the blocks, and may stop it
 * with a refusal text. Afterwards the refusal is looked at first, then the client's own error, and
 * last the body's size and digest.
 */
#include "patches/patch_document_fetch.h"

#include "core/sha256_hex.h"
#include "net/url_checks.h"
#include "tervak-patch-format/sha256_hex_check.h"

#include <chrono>
#include <span>

namespace tervak::patches {

namespace {

using namespace std::chrono_literals;

constexpr char const* too_large_text = "Описание патча превышает допустимый размер";

// Reads the body into memory and remembers why it stopped the transfer, so
// that the refusal, not the client's "stopped" error, becomes the failure.
class PatchDocumentReceiver {
public:
    // Both callbacks capture `this`, so the receiver must stay alive and in place until the send
    // using them has returned.
    net::ResponseHandler handler()
    {
        return {
            .on_head = [this](net::HttpResponseHead const& head) { return on_head(head); },
            .on_block = [this](std::span<std::byte const> block) { return on_block(block); },
        };
    }

    std::optional<std::string> const& refusal() const { return m_refusal; }
    std::string take_body() { return std::move(m_body); }

private:
    // The status comes before the declared length: a refused document is
    // reported as refused, whatever its size.
    net::ResponseFlow on_head(net::HttpResponseHead const& head)
    {
        if (head.is_error())
            return refuse("Описание патча недоступно: " + head.status_error_text());
        // A declared length of exactly 4194304 bytes still passes. A response that declares none
        // goes on and is measured block by block in `on_block`.
        if (auto const declared = head.content_length(); declared && *declared > patch_document_body_limit)
            return refuse(too_large_text);
        return net::ResponseFlow::proceed;
    }

    net::ResponseFlow on_block(std::span<std::byte const> block)
    {
        // Compares with the room left, before anything is appended: with 4194000 bytes held, a
        // block of 304 fits and one of 305 is refused. The body therefore never grows past the
        // limit, which keeps this unsigned subtraction from wrapping.
        if (block.size() > patch_document_body_limit - m_body.size())
            return refuse(too_large_text);
        m_body.append(reinterpret_cast<char const*>(block.data()), block.size());
        return net::ResponseFlow::proceed;
    }

    net::ResponseFlow refuse(std::string text)
    {
        m_refusal = std::move(text);
        return net::ResponseFlow::stop;
    }

    std::string m_body;
    std::optional<std::string> m_refusal;
};

// Each expectation is optional, and with neither given the body passes unread.
Result<void> check_expectations(std::string_view body, std::optional<std::uint64_t> expected_size,
    std::optional<std::string_view> expected_sha256)
{
    // The size first: a body of the wrong length is never hashed.
    if (expected_size && body.size() != *expected_size)
        return failure("Размер patch-index не совпадает с каталогом");
    if (expected_sha256 && !patch_format::sha256_hex_equal(core::sha256_hex(body), *expected_sha256))
        return failure("SHA-256 patch-index не совпадает с каталогом");
    return {};
}

} // namespace

net::HttpClientOptions patch_document_client_options()
{
    net::HttpClientOptions options;
    options.timeouts.connect = 15s;
    options.timeouts.total = 60s;
    return options;
}

Result<std::string> fetch_patch_document(std::string_view url, std::optional<std::uint64_t> expected_size,
    std::optional<std::string_view> expected_sha256, net::HttpClientOptions const& client_options)
{
    TRY(net::validate_https_url("URL патча", url));
    auto const client
        = TRY_WITH_PREFIX("Не удалось создать HTTP-клиент патчей: ", net::HttpClient::create(client_options));

    auto request = net::HttpRequest::get(std::string(url));
    // The https rule holds for every redirect as well.
    request.schemes = net::SchemePolicy::https_only;
    PatchDocumentReceiver receiver;
    auto const head = client.send(request, receiver.handler());
    if (receiver.refusal())
        return failure(*receiver.refusal());
    if (!head) {
        auto const& error = head.error();
        // The prefix tells a failure before any response from one that broke off while the
        // response was being read.
        return failure((error.before_response() ? "Не удалось скачать описание патча: "
                                                : "Не удалось прочитать описание патча: ")
            + error.text);
    }
    auto body = receiver.take_body();
    TRY(check_expectations(body, expected_size, expected_sha256));
    return body;
}

} // namespace tervak::patches
