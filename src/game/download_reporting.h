#pragma once

#include "base/result.h"
#include "core/event_emitter.h"
#include "game/progress_tracker.h"

#include <cstdint>
#include <string>
#include <string_view>

// How one file download tells the page where it is: into the shared tracker
// of a parallel check, or, without one (the patch route's volumes), as an
// overall percentage of the bytes before this file plus its own.
namespace tervak::game {

struct DownloadProgress {
    std::uint64_t index = 1; // shown as <index>/<count>, counted from 1
    std::uint64_t count = 1;
    ProgressTracker const* tracker = nullptr;
    // Used only without a tracker: percent = (base + this file's bytes) ÷
    // max(total, 1) × 100, at most 100.
    std::uint64_t base_bytes = 0;
    std::uint64_t total_bytes = 0;
};

// "<what> <index>/<count>: <path>".
std::string file_progress_message(
    std::string_view what, DownloadProgress const& progress, std::string_view path);

// The reports of the engine's steps; each fails with the text of the emission.

// "Проверен файл": the file of `size` bytes is intact. With a tracker it
// counts the size as completed.
Result<void> report_file_intact(
    core::EventEmitter& emitter, DownloadProgress const& progress, std::string_view path, std::uint64_t size);

// "Возобновление загрузки файла" with the bytes already on disk (counted as
// completed); only with a tracker.
Result<void> report_transfer_start(
    DownloadProgress const& progress, std::string_view path, std::uint64_t resumed);

// "Загрузка файла" after a written block (throttled with a tracker, every
// block without one; `file_bytes` is what the partial file now holds).
Result<void> report_block_written(core::EventEmitter& emitter, DownloadProgress const& progress,
    std::string_view path, std::uint64_t block_size, std::uint64_t file_bytes);

// "Загружен файл" (forced) and "Проверка файла" before the final check; only
// with a tracker.
Result<void> report_transfer_finished(DownloadProgress const& progress, std::string_view path);

} // namespace tervak::game
