#include "game/download_engine.h"

#include "base/hex_digest.h"

#include "game/download_flags.h"
#include "game/download_range.h"
#include "game/download_transfer.h"
#include "game/file_hash_check.h"
#include "game/file_integrity.h"
#include "game/partial_download_path.h"
#include "game/path_removal.h"
#include "game/pause_gate.h"
#include "game/retry_wait.h"
#include "platform/writable_file.h"

#include <optional>
#include <string>
#include <variant>

namespace tervak::game {

namespace {

using platform::FileType;
using platform::LinkHandling;

bool is_cancel(std::string const& text) { return text == DOWNLOAD_CANCELLED_TEXT; }

// A cancel seen after the final check leaves the verified partial file where
// it is; so does a check given up by its parallel run.
bool download_stopped(DownloadEnvironment const& environment)
{
    return DOWNLOAD_CANCELLED.load() || environment.timing.abandon.stop_requested();
}

Result<void> pass_gate(DownloadEnvironment const& environment)
{
    return wait_while_paused(*environment.timing.sleeper, environment.timing.abandon);
}

std::optional<FileCheckProgress> check_context(DownloadCall const& call)
{
    return file_check_progress(
        call.progress.tracker, call.file.path, call.progress.index, call.progress.count, call.file.size);
}

Result<void> check_digest(DownloadCall const& call, std::filesystem::path const& path)
{
    return spawn_file_hash_check(
        check_context(call), path, call.file.sha256, call.environment.timing, *call.environment.files);
}

// A target that already has the entry's size and digest; a wrong or unreadable
// one is downloaded again and replaced only once the new file passes.
Result<bool> target_is_intact(DownloadCall const& call, std::filesystem::path const& target)
{
    auto const status = TRY_WITH_PREFIX(
        "Не удалось прочитать игровой файл: ", call.environment.files->status(target, LinkHandling::follow));
    if (status.type != FileType::regular || status.size != call.file.size)
        return false;
    if (auto checked = check_digest(call, target); !checked) {
        if (is_cancel(checked.error()))
            return std::unexpected(std::move(checked).error());
        return false;
    }
    TRY(report_file_intact(call.emitter, call.progress, call.file.path, call.file.size));
    return true;
}

Result<void> discard_partial(DownloadCall const& call)
{
    TRY_WITH_PREFIX(
        "Не удалось очистить повреждённую загрузку: ", call.environment.files->remove_file(call.partial));
    return {};
}

// The bytes of an earlier attempt that the transfer may build on: a partial
// file longer than the entry is dropped, and so is a complete one whose digest
// is wrong (a complete one that matches is only checked again at the end).
Result<std::uint64_t> usable_partial_length(DownloadCall const& call, KnownTarget known)
{
    if (known == KnownTarget::absent_without_partial)
        return 0;
    auto const status = call.environment.files->status(call.partial, LinkHandling::follow);
    std::uint64_t const length = status && status->type == FileType::regular ? status->size : 0;
    if (length > call.file.size) {
        TRY(discard_partial(call));
        return 0;
    }
    if (call.file.size > 0 && length == call.file.size) {
        if (auto checked = check_digest(call, call.partial); !checked) {
            if (is_cancel(checked.error()))
                return std::unexpected(std::move(checked).error());
            TRY(discard_partial(call));
            return 0;
        }
    }
    return length;
}

Result<Sha256Stream> fresh_digest()
{
    return TRY_WITH_PREFIX("Не удалось запустить проверку игрового файла: ", Sha256Stream::create());
}

// The digest of the bytes the transfer builds on: a resumed download hashes
// what the partial file holds once, then every block as it is written. A
// partial file that cannot be read is only a lost head start: it goes, and
// the download starts from 0.
Result<Sha256Stream> digest_of_partial(DownloadCall const& call, std::uint64_t& length)
{
    auto digest = TRY(fresh_digest());
    if (length == 0)
        return digest;
    auto const& timing = call.environment.timing;
    auto fed = hash_file_prefix(digest, call.partial, length, *timing.sleeper, timing.abandon);
    if (fed)
        return digest;
    if (is_cancel(fed.error()))
        return std::unexpected(std::move(fed).error());
    TRY(discard_partial(call));
    length = 0;
    return fresh_digest();
}

// The final check of a finished download, from the digest its blocks went
// into: the same gate, the same closing report and the same texts as a check
// that reads the file.
Result<void> check_written_digest(DownloadCall const& call, Sha256Stream digest)
{
    TRY(pass_gate(call.environment));
    if (auto const context = check_context(call))
        TRY(report_hash_progress(*context, call.file.size, ReportMode::forced));
    return check_game_file_digest(call.partial, call.file.sha256, digest.finish_hex());
}

Result<void> create_empty_partial(DownloadCall const& call)
{
    constexpr auto prefix = "Не удалось создать пустой игровой файл: ";
    auto created = TRY_WITH_PREFIX(
        prefix, call.environment.files->open_for_writing(call.partial, platform::WriteStart::truncate));
    TRY_WITH_PREFIX(prefix, created.close());
    return {};
}

// Requests the rest of the file until the partial file holds `size` bytes.
Result<void> transfer_until_complete(
    DownloadCall const& call, std::uint64_t& length, RetryAllowance& retries, Sha256Stream& digest)
{
    auto const span = request_span(call.file.size, call.file.chunk_size);
    while (length < call.file.size) {
        TRY(pass_gate(call.environment));
        auto outcome = run_download_request(call, length, span, retries, digest);
        if (auto* const given_up = std::get_if<GiveUp>(&outcome))
            return failure(std::move(given_up->text));
        if (auto* const retry = std::get_if<RetryLater>(&outcome)) {
            auto const attempt = retries.take();
            if (!attempt)
                return failure(std::move(retry->text));
            TRY(wait_before_retry(call.emitter, call.progress.tracker, call.file.path, call.progress.index,
                call.progress.count, *attempt, call.environment.timing));
        }
        // A body that ended short, or a pause, asks again from the new length
        // without counting or waiting.
    }
    return {};
}

// Puts the verified partial file in the target's place in one rename, which
// replaces a file there atomically; only a folder in the way, which the
// rename refuses, is removed before a second try.
Result<void> place_onto_target(DownloadCall const& call, std::filesystem::path const& target)
{
    constexpr auto rename_error = "Не удалось завершить загрузку игрового файла: ";
    auto& files = *call.environment.files;
    auto renamed = files.rename(call.partial, target);
    if (renamed)
        return {};
    auto const status = TRY_WITH_PREFIX(
        "Не удалось заменить игровой файл: ", files.status(target, LinkHandling::no_follow));
    if (status.type != FileType::directory)
        return failure(rename_error + renamed.error());
    TRY_WITH_PREFIX("Не удалось заменить игровой файл: ", files.remove_tree(target));
    TRY_WITH_PREFIX(rename_error, files.rename(call.partial, target));
    return {};
}

enum class Verification { placed, download_again };

// The final check of a complete partial file; a wrong digest sends the file
// back for a new download from 0 twice, the third time it fails for good.
Result<Verification> verify_and_place(DownloadCall const& call, std::filesystem::path const& target,
    RetryAllowance& integrity_retries, Sha256Stream digest)
{
    TRY(report_transfer_finished(call.progress, call.file.path));
    auto checked = check_written_digest(call, std::move(digest));
    if (checked) {
        if (download_stopped(call.environment))
            return failure(DOWNLOAD_CANCELLED_TEXT);
        TRY(place_onto_target(call, target));
        return Verification::placed;
    }
    if (is_cancel(checked.error()))
        return std::unexpected(std::move(checked).error());

    auto& diagnostics = *call.environment.diagnostics;
    auto const attempt = integrity_retries.take();
    if (!attempt) {
        diagnostics << ("Game file integrity check failed permanently for " + call.file.path + ": "
            + checked.error() + "\n");
        (void)remove_path(call.partial, *call.environment.files);
        return failure("Не удалось проверить файл игры " + call.file.path
            + ". Повторите загрузку позже. Код: CDN_INTEGRITY_MISMATCH");
    }
    diagnostics << ("Game file integrity check failed for " + call.file.path + " (attempt "
        + std::to_string(*attempt) + "): " + checked.error() + "\n");
    TRY(remove_path(call.partial, *call.environment.files));
    TRY(wait_before_retry(call.emitter, call.progress.tracker, call.file.path, call.progress.index,
        call.progress.count, *attempt, call.environment.timing));
    return Verification::download_again;
}

} // namespace

Result<void> download_game_file(core::EventEmitter& emitter, net::HttpClient const& client,
    GameManifestFile const& file, std::filesystem::path const& target, DownloadProgress const& progress,
    DownloadEnvironment const& environment, KnownTarget known)
{
    TRY(pass_gate(environment));
    if (auto const folder = target.parent_path(); !folder.empty())
        TRY_WITH_PREFIX("Не удалось создать папку игры: ", environment.files->create_directories(folder));

    // The target is looked at before the partial file is named.
    std::filesystem::path const no_partial_yet;
    if (known == KnownTarget::unknown
        && TRY(target_is_intact({ emitter, client, file, progress, environment, no_partial_yet }, target)))
        return {};

    // The digest becomes part of a file name: only a real one may.
    if (!base::is_sha256_hex(file.sha256))
        return failure("Некорректный SHA-256 игрового файла в manifest: " + file.path);
    auto const partial = TRY(partial_download_path(target, file.sha256));
    DownloadCall const call { emitter, client, file, progress, environment, partial };

    auto length = TRY(usable_partial_length(call, known));
    auto digest = TRY(digest_of_partial(call, length));
    TRY(report_transfer_start(progress, file.path, length));
    if (file.size == 0)
        TRY(create_empty_partial(call));

    RetryAllowance retries(transfer_retry_limit);
    RetryAllowance integrity_retries(integrity_retry_limit);
    for (;;) {
        TRY(transfer_until_complete(call, length, retries, digest));
        if (TRY(verify_and_place(call, target, integrity_retries, std::move(digest))) == Verification::placed)
            return {};
        length = 0;
        digest = TRY(fresh_digest());
    }
}

} // namespace tervak::game
