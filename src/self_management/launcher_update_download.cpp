/*
 * Fetches one file over HTTP, checks it against an expected SHA-256 and puts it at its
 * destination, repeating failures that may pass. The loop at the end gives each attempt its own
 * temporary path, and the attempt streams the body there through callbacks that record what they
 * met in a shared receipt. Once the transfer ends, the receipt is judged before the client's own
 * result, and only then is the file synced, closed, checked, made executable and renamed. Each
 * failure carries a verdict, retry or give up, which the loop obeys.
 */
#include "self_management/launcher_update_download.h"

#include "game/file_integrity.h"
#include "net/http_status.h"
#include "platform/executable_bit.h"
#include "platform/file_system.h"
#include "platform/writable_file.h"

#include <expected>
#include <optional>

namespace tervak::self_management {

namespace {

// Attempts count from 0, so 5 permits six of them, with five waits of 1 + 2 + 3 + 4 + 5 = 15
// seconds in between.
constexpr unsigned last_attempt = 5;

enum class AfterFailure { retry, give_up };

struct AttemptFailure {
    AfterFailure next;
    // The bare cause; download_launcher_update puts its own prefix before it.
    std::string text;
};

using AttemptResult = std::expected<void, AttemptFailure>;

std::unexpected<AttemptFailure> give_up(std::string text)
{
    return std::unexpected(AttemptFailure { AfterFailure::give_up, std::move(text) });
}

std::unexpected<AttemptFailure> retry(std::string text)
{
    return std::unexpected(AttemptFailure { AfterFailure::retry, std::move(text) });
}

bool status_is_retryable(int status)
{
    return status == 404 || status == 408 || status == 429 || (status >= 500 && status <= 599);
}

// What the response handler met while the body arrived.
struct Receipt {
    // Set just before the handler stops the transfer, so that run_attempt can tell a refusal from
    // a broken connection.
    std::optional<int> refused_status;
    std::optional<std::string> file_failure;
    // Stays empty until a successful head has arrived and the temporary file could be opened.
    std::optional<platform::WritableFile> file;
};

net::ResponseHandler receive_into(std::filesystem::path const& temporary, Receipt& receipt)
{
    // The callbacks hold references to the path and the receipt, so both must outlive the
    // transfer.
    return net::ResponseHandler {
        .on_head =
            [&temporary, &receipt](net::HttpResponseHead const& head) {
                // Judged before the file is opened, so a refused response creates nothing on disk.
                if (!head.is_success()) {
                    receipt.refused_status = head.status;
                    return net::ResponseFlow::stop;
                }
                auto opened = platform::WritableFile::open(temporary, platform::WriteStart::truncate);
                if (!opened) {
                    receipt.file_failure = "Unable to create temporary update file: " + opened.error();
                    return net::ResponseFlow::stop;
                }
                receipt.file.emplace(std::move(*opened));
                return net::ResponseFlow::proceed;
            },
        .on_block =
            [&receipt](std::span<std::byte const> block) {
                // The file is dereferenced unchecked: blocks must come only after on_head has
                // opened it and let the transfer proceed.
                if (auto written = receipt.file->write_all(block); !written) {
                    receipt.file_failure = "Unable to write temporary update file: " + written.error();
                    return net::ResponseFlow::stop;
                }
                return net::ResponseFlow::proceed;
            },
    };
}

AttemptResult finish_file(Receipt& receipt, std::filesystem::path const& temporary, std::string_view expected,
    std::filesystem::path const& destination)
{
    auto& files = platform::system_file_system();
    if (!receipt.file)
        return give_up("Unable to create temporary update file: no response body");
    // Sync and close come before the digest, which is taken by path and so must find every byte
    // already written.
    if (auto synced = receipt.file->sync(); !synced)
        return give_up("Unable to finalize temporary update file: " + synced.error());
    if (auto closed = receipt.file->close(); !closed)
        return give_up("Unable to finalize temporary update file: " + closed.error());
    // A mismatch ends the download without a retry. Checking before the rename keeps a file with a
    // wrong digest from ever reaching the destination.
    if (auto verified = game::verify_file_sha256(temporary, expected); !verified)
        return give_up(verified.error());
    // The updater starts this file as the launcher.
    if (auto runnable = platform::make_program_file(temporary); !runnable)
        return give_up("Unable to finalize temporary update file: " + runnable.error());
    // Links are not followed, so a link here counts as present even when its target is missing. A
    // status that cannot be read is a failure, not an absent file.
    auto const present = files.status(destination, platform::LinkHandling::no_follow);
    if (!present || present->type != platform::FileType::not_found) {
        auto removed = present ? files.remove_file(destination) : Result<void>(failure(present.error()));
        if (!removed)
            return give_up("Unable to replace previous update download: " + removed.error());
    }
    if (auto renamed = files.rename(temporary, destination); !renamed)
        return give_up("Unable to finalize update download: " + renamed.error());
    return {};
}

AttemptResult run_attempt(net::HttpClient const& client, std::string const& url,
    std::filesystem::path const& temporary, std::string_view expected,
    std::filesystem::path const& destination)
{
    Receipt receipt;
    auto const sent = client.send(net::HttpRequest::get(url), receive_into(temporary, receipt));
    // The handler's own reasons come before the client's result: otherwise a stop it asked for
    // could be taken for a broken stream and retried.
    if (receipt.file_failure)
        return give_up(*receipt.file_failure);
    if (receipt.refused_status) {
        auto text = "HTTP " + net::status_text(*receipt.refused_status);
        return status_is_retryable(*receipt.refused_status) ? retry(std::move(text))
                                                            : give_up(std::move(text));
    }
    if (!sent) {
        // Both cases are retried; only the text tells whether a response had begun.
        if (sent.error().before_response())
            return retry("Network error: " + sent.error().text);
        return retry("Update download stream failed: " + sent.error().text);
    }
    return finish_file(receipt, temporary, expected, destination);
}

} // namespace

std::filesystem::path launcher_download_temporary_path(
    std::filesystem::path const& destination, unsigned attempt)
{
    // For "updates/launcher.exe" and attempt 2 this gives "updates/.launcher.exe.2.part", in the
    // same folder as the file it will be renamed to.
    auto name = destination.filename().string();
    if (name.empty())
        name = "launcher-update";
    return destination.parent_path() / ("." + name + "." + std::to_string(attempt) + ".part");
}

Result<void> download_launcher_update(std::string const& url, std::string_view expected,
    std::filesystem::path const& destination, LauncherDownloadSettings const& settings)
{
    // A bare file name such as "launcher.exe" has no parent folder and is refused.
    auto const folder = destination.parent_path();
    if (folder.empty())
        return failure("Unable to determine update download folder");
    // The folder lies in the data folder, which may not exist yet: both are
    // their owner's only, as every folder the launcher keeps its data in.
    TRY_WITH_PREFIX("Unable to create update download folder: ",
        platform::system_file_system().create_private_directories(folder));
    // The two limits in the settings replace whatever the client options hold.
    auto options = settings.client;
    options.timeouts.connect = settings.connect_timeout;
    options.timeouts.total = settings.total_timeout;
    auto const client
        = TRY_WITH_PREFIX("Unable to configure update download: ", net::HttpClient::create(options));

    // The loop has no condition of its own: success, a give-up verdict or the last attempt returns
    // from it.
    for (unsigned attempt = 0;; ++attempt) {
        auto const temporary = launcher_download_temporary_path(destination, attempt);
        auto const outcome = run_attempt(client, url, temporary, expected, destination);
        if (outcome)
            return {};
        (void)platform::system_file_system().remove_file(temporary);
        if (outcome.error().next == AfterFailure::give_up || attempt == last_attempt)
            return failure("Unable to download launcher update: " + outcome.error().text);
        // Waits 1 s after attempt 0 and 5 s after attempt 4; attempt 5 has already returned.
        settings.sleeper->sleep_for(std::chrono::seconds(attempt + 1));
    }
}

} // namespace tervak::self_management
