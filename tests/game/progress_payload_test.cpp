/*
 * Pins down the JSON that progress events carry, from a ProgressPayload to the text an emitter
 * receives. The first test compares whole texts, so key order, number format and left-out keys all
 * count; the second parses the text and looks only at names. The last goes through
 * emit_plain_progress and a RecordingEmitter, which keeps the text it is handed or fails on
 * request.
 */
#include "core/event_emitter.h"
#include "game/progress_payload.h"
#include "progress_fakes.h"
#include "json/write.h"

#include <gtest/gtest.h>

using namespace tervak::game;
using tervak::test::RecordingEmitter;

TEST(ProgressPayload, keys_are_written_in_order_and_absent_ones_are_left_out)
{
    struct Case {
        ProgressPayload payload;
        std::string json;
    };
    // The first case fills in the optional values and so shows the full key order. The others
    // leave some out: an unset value writes no key at all, not a null, while indeterminate is
    // written even when it is not set. Whole progress values keep a decimal, as in 0.0 and 100.0.
    Case const cases[] = {
        { { .phase = "checking_files",
              .progress = 12.5,
              .message = "Проверка",
              .workflow = ProgressWorkflow::repair,
              .stage = ProgressStage::files,
              .activity = ProgressActivity::verifying_game_files,
              .indeterminate = false,
              .completed_bytes = 5,
              .total_bytes = 40,
              .speed_bytes_per_second = 7,
              .estimated_remaining_seconds = 9 },
            R"({"phase":"checking_files","progress":12.5,"message":"Проверка","workflow":"repair","stage":"files",)"
            R"("stageIndex":2,"stageCount":3,"activity":"verifying_game_files","indeterminate":false,)"
            R"("completedBytes":5,"totalBytes":40,"speedBytesPerSecond":7,"estimatedRemainingSeconds":9})" },
        { { .phase = "downloading", .progress = 0, .message = "m" },
            R"({"phase":"downloading","progress":0.0,"message":"m","indeterminate":false})" },
        { { .phase = "installing_components",
              .progress = 100,
              .message = "m",
              .stage = ProgressStage::finalize,
              .indeterminate = true },
            R"({"phase":"installing_components","progress":100.0,"message":"m","stage":"finalize",)"
            R"("stageIndex":3,"stageCount":3,"indeterminate":true})" },
        // Stage positions come from the stage alone, whatever a caller put there.
        { { .phase = "p", .progress = 1, .message = "m", .stage = ProgressStage::prepare, .stage_index = 9 },
            R"({"phase":"p","progress":1.0,"message":"m","stage":"prepare","stageIndex":1,"stageCount":3,)"
            R"("indeterminate":false})" },
        { { .phase = "p", .progress = 1, .message = "m", .stage_index = 2, .stage_count = 3 },
            R"({"phase":"p","progress":1.0,"message":"m","indeterminate":false})" },
    };
    // Parsing first would hide the order, since nlohmann::json keeps object keys sorted.
    for (auto const& c : cases)
        EXPECT_EQ(progress_payload_json(c.payload).value().text(), c.json);
}

TEST(ProgressPayload, every_activity_and_workflow_is_written_as_its_lower_case_name)
{
    std::string written;
    // The list is written by hand, so a new activity is covered only once it is added both here
    // and to the expected text. A missing key would not pass unnoticed: it reads as null, and
    // turning null into a string throws.
    for (auto activity : { ProgressActivity::preparing, ProgressActivity::downloading_update,
             ProgressActivity::extracting_update, ProgressActivity::verifying_update,
             ProgressActivity::applying_update, ProgressActivity::reconciling_files,
             ProgressActivity::verifying_game_files, ProgressActivity::finalizing,
             ProgressActivity::installing_components })
        written += nlohmann::json::parse(
                       progress_payload_json({ .activity = activity }).value().text())["activity"]
                       .get<std::string>()
            + " ";
    for (auto workflow : { ProgressWorkflow::install, ProgressWorkflow::update, ProgressWorkflow::repair })
        written += nlohmann::json::parse(
                       progress_payload_json({ .workflow = workflow }).value().text())["workflow"]
                       .get<std::string>()
            + " ";
    // Each name is followed by a space, the last one too, hence the space that ends the expected
    // text.
    EXPECT_EQ(written,
        "preparing downloading_update extracting_update verifying_update applying_update reconciling_files "
        "verifying_game_files finalizing installing_components install update repair ");
}

TEST(ProgressPayload, emit_sends_the_progress_event_and_prefixes_a_failure)
{
    RecordingEmitter emitter;
    ASSERT_TRUE(emit_plain_progress(emitter, "downloading", 50, "Загрузка"));
    ASSERT_EQ(emitter.events().size(), 1u);
    EXPECT_EQ(emitter.events()[0].name, "launcher://progress");
    // A plain report has no workflow, stage or activity, so their keys are absent from the text.
    EXPECT_EQ(emitter.events()[0].text,
        R"({"phase":"downloading","progress":50.0,"message":"Загрузка","indeterminate":false})");

    // From here on the emitter returns this text before it keeps anything, and the caller gets it
    // back behind the prefix.
    emitter.failure_text = "window closed";
    EXPECT_EQ(emit_plain_progress(emitter, "downloading", 50, "x").error(),
        "Не удалось отправить прогресс: window closed");
}
