/*
 * Fetches the documents that decide which game version to install, and turns their failures into
 * text. The manifest's body is streamed into one string, parsed and then checked for its schema,
 * while the version order uses the simpler whole-response fetch. Both share one kind of request
 * and make a client for the call, so nothing is kept between calls. A manifest failure goes back
 * to the caller as an error, whereas a version-order failure is only printed and leaves no answer.
 */
#include "game_commands/game_manifest_fetch.h"

#include "core/debqa_log.h"
#include "core/version_compare.h"
#include "game/game_source_addresses.h"
#include "game/game_version_order.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iostream>
#include <span>

namespace tervak::game_commands {
namespace {

// Shared by both fetches, so neither goes out over plain http or takes in a body beyond 64 * 1024
// * 1024 = 67,108,864 bytes.
net::HttpRequest document_request(std::string const& url)
{
    auto request = net::HttpRequest::get(url);
    request.schemes = net::SchemePolicy::https_only;
    request.body_limit = game_document_size_limit;
    return request;
}

Result<game::GameManifest> check_manifest_schema(game::GameManifest manifest)
{
    // Version 2 may come without a patch catalogue address, version 3 may not; other numbers are
    // refused.
    if (manifest.schema_version != 2 && manifest.schema_version != 3)
        return failure(
            "Неподдерживаемая schemaVersion игрового manifest: " + std::to_string(manifest.schema_version));
    if (manifest.schema_version == 3 && !manifest.patch_catalog_url)
        return failure("Manifest schema v3 не содержит patchCatalogUrl");
    // The entries are dropped from the very list the caller gets back, so the later space check
    // and file sync work without them.
    std::erase_if(
        manifest.files, [](game::GameManifestFile const& file) { return is_manifest_file_entry(file); });
    return manifest;
}

Result<game::GameVersionOrder> fetch_game_version_order(
    std::string const& url, net::HttpClientOptions const& options)
{
    auto client
        = TRY_WITH_PREFIX("Не удалось получить каталог порядка версий: ", net::HttpClient::create(options));
    auto response = client.fetch(document_request(url));
    if (!response) {
        // The prefix tells how far the request got: without a response the catalogue could not be
        // obtained, while a failure after that counts as a malformed catalogue.
        if (response.error().before_response())
            return failure("Не удалось получить каталог порядка версий: " + response.error().text);
        return failure("Некорректный каталог порядка версий: " + response.error().text);
    }
    if (response->head.is_error())
        return failure("Каталог порядка версий недоступен: " + response->head.status_error_text());
    return TRY_WITH_PREFIX(
        "Некорректный каталог порядка версий: ", game::parse_game_version_order_bytes(response->body));
}

} // namespace

Result<game::GameManifest> fetch_game_manifest(std::string const& url, net::HttpClientOptions const& options)
{
    auto const started = std::chrono::steady_clock::now();
    // Measured anew at each call, so a log line gets the time up to its own moment; the steady
    // clock keeps changes of the system time out of it.
    auto const elapsed = [&] { return std::chrono::steady_clock::now() - started; };
    auto client = TRY_WITH_PREFIX("Не удалось получить manifest: ", net::HttpClient::create(options));
    // The head is kept on its own, so that a refused status is answered as
    // such and a body that breaks off is logged with its status.
    std::optional<net::HttpResponseHead> head;
    std::string body;
    // The callbacks write into the locals above by reference, so head and body must outlive the
    // send call.
    net::ResponseHandler const handler {
        .on_head =
            [&head, &body](net::HttpResponseHead const& received) {
                head = received;
                // The manifest of a game of many files is large: room made once
                // spares the copies of a growing text (the limit caps a claim).
                if (auto const length = received.content_length())
                    body.reserve(
                        static_cast<std::size_t>(std::min<std::uint64_t>(*length, game_document_size_limit)));
                // An error status stops the transfer here, so an error page is not gathered as
                // manifest text.
                return received.is_error() ? net::ResponseFlow::stop : net::ResponseFlow::proceed;
            },
        .on_block =
            [&body](std::span<std::byte const> block) {
                body.append(reinterpret_cast<char const*>(block.data()), block.size());
                return net::ResponseFlow::proceed;
            },
    };
    auto const sent = client.send(document_request(url), handler);
    // Looked at before the outcome of send: the handler itself stops on an error status, and the
    // answer has to name that status whatever send makes of the stop.
    if (head && head->is_error())
        return failure("Manifest недоступен: " + head->status_error_text());
    // Without a response there is no status to log, hence the nullopt. A failure after the
    // response began falls through and is reported as an invalid manifest.
    if (!sent && sent.error().before_response()) {
        core::log_debqa_network("GET", url, std::nullopt, elapsed(), sent.error().text);
        return failure("Не удалось получить manifest: " + sent.error().text);
    }
    // A body that broke off or grew past the limit is a manifest that cannot
    // be read, just as one that does not parse.
    Result<game::GameManifest> manifest = sent ? game::parse_game_manifest_bytes(body)
                                               : Result<game::GameManifest>(failure(sent.error().text));
    std::optional<int> const status = head ? std::optional(head->status) : std::nullopt;
    // Written before the schema check, so a manifest with schemaVersion 4 that parses is logged as
    // "manifest" although the call then fails.
    core::log_debqa_network("GET", url, status, elapsed(), manifest ? "manifest" : "invalid manifest");
    if (!manifest)
        return failure("Некорректный manifest: " + manifest.error());
    return check_manifest_schema(std::move(*manifest));
}

// A manifest that names no required version passes.
Result<void> check_launcher_requirement(game::GameManifest const& manifest)
{
    auto const& required = manifest.required_launcher_version;
    if (required && core::compare_versions(builtin_launcher_version, *required))
        return failure("Для установки этой версии игры требуется лаунчер не ниже " + *required
            + ". Обновите лаунчер и повторите попытку.");
    return {};
}

std::optional<VersionOrderAnswer> check_game_version_order(std::string_view manifest_url,
    std::string_view installed, std::string_view target, net::HttpClientOptions const& client)
{
    // The lambda gives TRY a Result to return into, since the function itself answers an optional.
    // A failed fetch, parse or comparison thus ends in the one branch below.
    auto const answer = [&]() -> Result<std::strong_ordering> {
        auto order = TRY(fetch_game_version_order(game::game_version_order_url(manifest_url), client));
        return game::compare_version_order(order, installed, target);
    }();
    if (!answer) {
        std::cerr << "Game version order fallback: " << answer.error() << '\n';
        return std::nullopt;
    }
    if (*answer < 0)
        return VersionOrderAnswer::earlier;
    if (*answer > 0)
        return VersionOrderAnswer::later;
    return VersionOrderAnswer::same;
}

} // namespace tervak::game_commands
