#include "game/progress_payload.h"

#include "json/text_write.h"

namespace tervak::game {

Result<json::JsonText> progress_payload_json(ProgressPayload payload)
{
    payload.stage_index.reset();
    payload.stage_count.reset();
    if (payload.stage) {
        payload.stage_index = static_cast<std::uint8_t>(static_cast<int>(*payload.stage) + 1);
        payload.stage_count = std::uint8_t { 3 };
    }
    return json::json_text_of(payload);
}

Result<void> emit_progress(core::EventEmitter& emitter, ProgressPayload payload)
{
    auto text = TRY_WITH_PREFIX("Не удалось отправить прогресс: ", progress_payload_json(std::move(payload)));
    return emit_progress_json(emitter, std::move(text));
}

Result<void> emit_progress_json(core::EventEmitter& emitter, json::JsonText payload)
{
    TRY_WITH_PREFIX("Не удалось отправить прогресс: ", emitter.emit(progress_event, std::move(payload)));
    return {};
}

Result<void> emit_plain_progress(
    core::EventEmitter& emitter, std::string phase, double progress, std::string message)
{
    return emit_progress(
        emitter, { .phase = std::move(phase), .progress = progress, .message = std::move(message) });
}

} // namespace tervak::game
