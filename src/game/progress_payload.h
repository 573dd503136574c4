#pragma once

#include "base/result.h"
#include "core/event_emitter.h"
#include "json/json_text.h"
#include "json/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the page hears of every long game operation: one event, its payload
// and the closed vocabularies the page switches on.
namespace tervak::game {

enum class ProgressWorkflow { install, update, repair };

enum class ProgressStage { prepare, files, finalize };

enum class ProgressActivity {
    preparing,
    downloading_update,
    extracting_update,
    verifying_update,
    applying_update,
    reconciling_files,
    verifying_game_files,
    finalizing,
    installing_components,
};

inline constexpr std::string_view progress_event = "launcher://progress";

// The payload of `launcher://progress`. An optional member that holds nothing
// is left out of the JSON object, never written as null.
struct ProgressPayload {
    // "checking_files", "downloading", "extracting", "patching" or "installing_components".
    std::string phase {};
    double progress = 0; // percent, 0 to 100
    std::string message {};
    std::optional<ProgressWorkflow> workflow {};
    std::optional<ProgressStage> stage {};
    // Both follow from `stage` when the payload is written; what a caller puts
    // here is replaced.
    std::optional<std::uint8_t> stage_index {};
    std::optional<std::uint8_t> stage_count {};
    std::optional<ProgressActivity> activity {};
    bool indeterminate = false;
    std::optional<std::uint64_t> completed_bytes {};
    std::optional<std::uint64_t> total_bytes {};
    std::optional<std::uint64_t> speed_bytes_per_second {};
    std::optional<std::uint64_t> estimated_remaining_seconds {};
};

constexpr auto json_enum(std::type_identity<ProgressWorkflow>)
{
    return json::describe_enum<ProgressWorkflow>(std::pair { ProgressWorkflow::install, "install" },
        std::pair { ProgressWorkflow::update, "update" }, std::pair { ProgressWorkflow::repair, "repair" });
}

constexpr auto json_enum(std::type_identity<ProgressStage>)
{
    return json::describe_enum<ProgressStage>(std::pair { ProgressStage::prepare, "prepare" },
        std::pair { ProgressStage::files, "files" }, std::pair { ProgressStage::finalize, "finalize" });
}

constexpr auto json_enum(std::type_identity<ProgressActivity>)
{
    using enum ProgressActivity;
    return json::describe_enum<ProgressActivity>(std::pair { preparing, "preparing" },
        std::pair { downloading_update, "downloading_update" },
        std::pair { extracting_update, "extracting_update" },
        std::pair { verifying_update, "verifying_update" }, std::pair { applying_update, "applying_update" },
        std::pair { reconciling_files, "reconciling_files" },
        std::pair { verifying_game_files, "verifying_game_files" }, std::pair { finalizing, "finalizing" },
        std::pair { installing_components, "installing_components" });
}

constexpr auto json_record(std::type_identity<ProgressPayload>)
{
    using namespace json;
    using P = ProgressPayload;
    // Absent or none reads as none; none is left out when written.
    constexpr auto optional = Presence::Required;
    constexpr auto omitted = WriteRule::OmitWhenNone;
    return describe_record<P>("ProgressPayload", field("phase", &P::phase), field("progress", &P::progress),
        field("message", &P::message), field("workflow", &P::workflow, optional, omitted),
        field("stage", &P::stage, optional, omitted), field("stageIndex", &P::stage_index, optional, omitted),
        field("stageCount", &P::stage_count, optional, omitted),
        field("activity", &P::activity, optional, omitted), field("indeterminate", &P::indeterminate),
        field("completedBytes", &P::completed_bytes, optional, omitted),
        field("totalBytes", &P::total_bytes, optional, omitted),
        field("speedBytesPerSecond", &P::speed_bytes_per_second, optional, omitted),
        field("estimatedRemainingSeconds", &P::estimated_remaining_seconds, optional, omitted));
}

// The payload as compact JSON, `stageIndex` (the stage's position from 1) and
// `stageCount` (3) set when a stage is given and left out otherwise. Fails
// only when the writer refuses a value.
Result<json::JsonText> progress_payload_json(ProgressPayload payload);

// Whether two payloads that progress_payload_json wrote report one step of
// the work, the one line of the page's panel: the same workflow, stage and
// activity, each present or absent in both. Read from the texts as they
// stand, for the page's event queue, which must not parse every event of an
// install.
bool same_progress_step(std::string_view first, std::string_view second);

// Emits `launcher://progress` with the payload. Fails with
// "Не удалось отправить прогресс: " and the emitter's error text.
Result<void> emit_progress(core::EventEmitter& emitter, ProgressPayload payload);

// Emits `launcher://progress` with a payload already written by
// progress_payload_json. Fails as `emit_progress`.
Result<void> emit_progress_json(core::EventEmitter& emitter, json::JsonText payload);

// An event with no workflow, stage, activity or byte fields, not indeterminate.
// Fails as `emit_progress`.
Result<void> emit_plain_progress(
    core::EventEmitter& emitter, std::string phase, double progress, std::string message);

} // namespace tervak::game
