/*
 * Turns the byte counts of one extraction into progress events. Each reporter picks the activity,
 * percentage and text, then hands them to one shared sender, which fills the payload and emits it.
 * The reporters only read the context, so the caller must update its byte counts before calling
 * them.
 */
#include "patches/extraction_progress.h"

#include "base/percentage.h"

#include <algorithm>
#include <string>

namespace tervak::patches {

namespace {

using base::percent_of;
using game::ProgressActivity;

bool reports_progress(ExtractionContext const& context)
{
    return context.reporting.emitter && context.reporting.workflow;
}

Result<void> send(ExtractionContext const& context, ProgressActivity activity, double progress,
    std::string message, std::optional<std::uint64_t> completed_bytes, bool indeterminate = false)
{
    // Success is answered here so that an extraction without a listener runs on as usual.
    if (!reports_progress(context))
        return {};
    game::ProgressPayload payload;
    payload.phase = "extracting";
    payload.progress = progress;
    payload.message = std::move(message);
    payload.workflow = context.reporting.workflow;
    payload.stage = game::ProgressStage::files;
    payload.activity = activity;
    payload.indeterminate = indeterminate;
    if (completed_bytes) {
        // The copy step may write one byte more than announced before it refuses an entry. With
        // 1000 bytes announced and 1001 written, the event still shows 1000 of 1000.
        payload.completed_bytes = std::min(*completed_bytes, context.total_bytes);
        payload.total_bytes = context.total_bytes;
    }
    return game::emit_progress(*context.reporting.emitter, std::move(payload));
}

} // namespace

Result<void> report_extraction_start(ExtractionContext const& context)
{
    return send(context, ProgressActivity::extracting_update, 0, "Распаковка пакета обновления", 0);
}

Result<void> report_extraction_writing(ExtractionContext const& context, std::string_view relative_path)
{
    // Never 100 while writing: the package is done only once every entry is.
    return send(context, ProgressActivity::extracting_update,
        percent_of(context.extracted_bytes, context.total_bytes, 99),
        "Распаковка пакета обновления: " + std::string(relative_path), context.extracted_bytes);
}

Result<void> report_extraction_written(ExtractionContext const& context)
{
    TRY(send(context, ProgressActivity::extracting_update, 100, "Пакет обновления распакован",
        context.total_bytes));
    // Without a byte count the payload's completed and total fields stay unset, since no file has
    // been verified yet.
    return send(context, ProgressActivity::verifying_update, 0, "Проверка распакованного пакета обновления",
        std::nullopt, true);
}

Result<void> report_delta_verified(
    ExtractionContext const& context, std::uint64_t verified_bytes, std::string_view relative_path)
{
    return send(context, ProgressActivity::verifying_update,
        percent_of(verified_bytes, context.total_bytes, 100),
        "Проверен файл пакета: " + std::string(relative_path), verified_bytes);
}

} // namespace tervak::patches
