/*
 * Finds the address of the launcher's update manifest, downloads the document and turns it into a
 * checked record. The address comes from the environment, the configuration or a built-in default.
 * The fetch gathers the head and body separately, then sorts the outcome in a fixed order: refused
 * status, no response, unreadable body, malformed digest. Only a manifest that passes all four is
 * returned, so a caller of the fetch need not repeat the form check.
 */
#include "self_management/launcher_update_manifest.h"

#include "core/debqa_log.h"
#include "core/manifest_address.h"
#include "core/text_trim.h"
#include "platform/environment.h"
#include "json/read.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace tervak::self_management {

namespace {

// Plain range comparisons keep the answer independent of the locale, and bytes outside ASCII match
// none of them.
bool is_hex_digit(char character)
{
    return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f')
        || (character >= 'A' && character <= 'F');
}

std::string builtin_launcher_update_manifest_url()
{
    return std::string(core::cdn_base_url()) + "/launcher/launcher-manifest.json";
}

} // namespace

Result<LauncherUpdateManifest> parse_launcher_update_manifest(std::string_view body)
{
    return json::parse_document<LauncherUpdateManifest>(body, json::Input::Bytes);
}

// The result is a view, not a copy: keep the manifest alive and unchanged while using it.
std::string_view expected_installer_digest(LauncherUpdateManifest const& manifest)
{
    return core::trim_whitespace(manifest.installer_sha256);
}

Result<void> check_installer_sha256(LauncherUpdateManifest const& manifest)
{
    auto const digest = expected_installer_digest(manifest);
    // Measured after trimming: 64 digits with a space at each end pass, while 63 digits or 64 with
    // a space in the middle fail.
    if (digest.size() != 64 || !std::ranges::all_of(digest, is_hex_digit))
        return failure("Invalid launcher update manifest: installerSha256 must contain exactly 64 "
                       "hexadecimal characters");
    return {};
}

std::string choose_launcher_update_manifest_url(
    std::optional<std::string> const& environment_value, std::optional<core::LauncherConfig> const& config)
{
    if (auto const from_environment = core::given_value(environment_value))
        return *from_environment;
    // A missing configuration and one with a blank address both fall through to the built-in
    // address.
    if (config) {
        if (auto const from_config = core::given_value(config->launcher_update_manifest_url))
            return *from_config;
    }
    return builtin_launcher_update_manifest_url();
}

std::string launcher_update_manifest_url()
{
    return choose_launcher_update_manifest_url(
        platform::environment_variable("TERVAK_LAUNCHER_MANIFEST_URL"), core::load_launcher_config());
}

Result<LauncherUpdateManifest> fetch_launcher_update_manifest(
    std::string const& url, net::HttpClientOptions const& client)
{
    // Taken before the client is created, so the logged duration includes that set-up.
    auto const started = std::chrono::steady_clock::now();
    auto const http
        = TRY_WITH_PREFIX("Не удалось получить manifest лаунчера: ", net::HttpClient::create(client));
    auto request = net::HttpRequest::get(url);
    request.schemes = net::SchemePolicy::https_only;
    request.body_limit = launcher_update_manifest_body_limit;
    // The head is kept on its own: a refused status is answered as such even
    // when the body that came with it breaks off.
    std::optional<net::HttpResponseHead> head;
    std::string body;
    net::ResponseHandler const handler {
        .on_head =
            [&head](net::HttpResponseHead const& received) {
                head = received;
                // An error status stops here, so its body is never collected.
                return received.is_error() ? net::ResponseFlow::stop : net::ResponseFlow::proceed;
            },
        .on_block =
            [&body](std::span<std::byte const> block) {
                // Nothing here bounds the growth of the string; the request's body_limit does.
                body.append(reinterpret_cast<char const*>(block.data()), block.size());
                return net::ResponseFlow::proceed;
            },
    };
    auto const sent = http.send(request, handler);
    if (head && head->is_error())
        return failure("Manifest лаунчера недоступен: " + head->status_error_text());
    // Returns before the log call, so a request that got no response writes no network line. A
    // failure after the response began goes on and is reported as an unreadable manifest.
    if (!sent && sent.error().before_response())
        return failure("Не удалось получить manifest лаунчера: " + sent.error().text);

    // A body that broke off or grew past the limit is a manifest that cannot
    // be read, as is one that does not parse.
    auto manifest = sent ? parse_launcher_update_manifest(body)
                         : Result<LauncherUpdateManifest>(failure(sent.error().text));
    std::optional<int> const status = head ? std::optional(head->status) : std::nullopt;
    // Logged ahead of the digest check: a manifest that parses but has a malformed digest still
    // appears as "launcher manifest".
    core::log_debqa_network("GET", url, status, std::chrono::steady_clock::now() - started,
        manifest ? "launcher manifest" : "launcher manifest error");
    if (!manifest)
        return failure("Некорректный manifest лаунчера: " + manifest.error());
    // The parser accepts any string as the digest, so its form is enforced here.
    TRY(check_installer_sha256(*manifest));
    return manifest;
}

} // namespace tervak::self_management
