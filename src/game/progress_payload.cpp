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

namespace {

// The value written for `key` (a quoted name with its colon), up to the
// next comma or the object's end; empty when the key is absent. A key is
// found only outside the payload's strings: within one, every quote stands
// behind a backslash, so `,"key":` cannot appear there.
std::string_view written_value(std::string_view payload, std::string_view key)
{
    auto const at = payload.find(key);
    if (at == std::string_view::npos)
        return {};
    auto const value = payload.substr(at + key.size());
    return value.substr(0, value.find_first_of(",}"));
}

} // namespace

bool same_progress_step(std::string_view first, std::string_view second)
{
    for (std::string_view const key : { R"(,"workflow":)", R"(,"stage":)", R"(,"activity":)" })
        if (written_value(first, key) != written_value(second, key))
            return false;
    return true;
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
