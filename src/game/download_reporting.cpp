/*
 * Builds the progress text for each stage of a file download and sends it down one of two paths.
 * With a tracker, byte counts are handed over as increments; without one, the plain event carries
 * a percentage computed from absolute counts. The start and finish reports have no plain form and
 * simply succeed, so a caller can run the same sequence in both cases.
 */
#include "game/download_reporting.h"

#include "base/percentage.h"
#include "base/saturating.h"
#include "game/progress_payload.h"

namespace tervak::game {

namespace {

double overall_percent(DownloadProgress const& progress, std::uint64_t file_bytes)
{
    // With 300 bytes before this file, 100 of its own and 800 in total, the result is 50.
    return base::percent_of(base::saturating_add(progress.base_bytes, file_bytes), progress.total_bytes);
}

} // namespace

std::string file_progress_message(
    std::string_view what, DownloadProgress const& progress, std::string_view path)
{
    return std::string(what) + " " + std::to_string(progress.index) + "/" + std::to_string(progress.count)
        + ": " + std::string(path);
}

Result<void> report_file_intact(
    core::EventEmitter& emitter, DownloadProgress const& progress, std::string_view path, std::uint64_t size)
{
    auto message = file_progress_message("Проверен файл", progress, path);
    if (progress.tracker)
        return report_checking_progress(*progress.tracker, size, std::move(message));
    return emit_plain_progress(emitter, "downloading", overall_percent(progress, size), std::move(message));
}

Result<void> report_transfer_start(
    DownloadProgress const& progress, std::string_view path, std::uint64_t resumed)
{
    // Resumed bytes never arrive as blocks, so the tracker has to get them here. The plain
    // percentage needs no such step, since the file_bytes of the first block already includes
    // them.
    if (!progress.tracker)
        return {};
    return report_download_progress(
        *progress.tracker, resumed, file_progress_message("Возобновление загрузки файла", progress, path));
}

Result<void> report_block_written(core::EventEmitter& emitter, DownloadProgress const& progress,
    std::string_view path, std::uint64_t block_size, std::uint64_t file_bytes)
{
    auto message = file_progress_message("Загрузка файла", progress, path);
    if (progress.tracker)
        return report_transfer_progress(
            *progress.tracker, block_size, std::move(message), ReportMode::throttled);
    return emit_plain_progress(
        emitter, "downloading", overall_percent(progress, file_bytes), std::move(message));
}

Result<void> report_transfer_finished(DownloadProgress const& progress, std::string_view path)
{
    if (!progress.tracker)
        return {};
    // Adds 0 bytes because the block reports have already counted theirs, and is forced because
    // throttling may have held back the last of them.
    TRY(report_transfer_progress(
        *progress.tracker, 0, file_progress_message("Загружен файл", progress, path), ReportMode::forced));
    return report_current_progress(
        *progress.tracker, "checking_files", file_progress_message("Проверка файла", progress, path));
}

} // namespace tervak::game
