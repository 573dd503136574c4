#include "game/progress_payload.h"
#include "shell/page_event_queue.h"
#include "json/write.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using tervak::json::to_json_text;
using tervak::shell::PageEventQueue;

constexpr char const* progress = "launcher://progress";
constexpr char const* goal = "analytics://goal";

using tervak::game::ProgressActivity;
using tervak::game::ProgressStage;

// An update's progress as the core writes it.
tervak::json::JsonText payload(ProgressStage stage, ProgressActivity activity,
    std::optional<std::uint64_t> done, std::optional<std::uint64_t> total, std::string message)
{
    return *tervak::game::progress_payload_json({ .phase = "patching",
        .message = std::move(message),
        .workflow = tervak::game::ProgressWorkflow::update,
        .stage = stage,
        .activity = activity,
        .completed_bytes = done,
        .total_bytes = total });
}

std::vector<std::string> lines_of(std::vector<tervak::shell::PageEvent> const& events)
{
    std::vector<std::string> lines;
    for (auto const& event : events)
        lines.push_back(event.name + " " + event.payload.text());
    return lines;
}

TEST(PageEventQueue, waiting_progress_gives_way_to_newer_progress_but_never_passes_another_event)
{
    PageEventQueue queue(progress);
    EXPECT_TRUE(queue.push(progress, to_json_text(1)));
    for (int i = 2; i <= 1000; ++i)
        EXPECT_FALSE(queue.push(progress, to_json_text(i)));
    EXPECT_FALSE(queue.push(goal, to_json_text("GameDownload25")));
    EXPECT_FALSE(queue.push(goal, to_json_text("GameDownload50")));
    EXPECT_FALSE(queue.push(progress, to_json_text(1001)));
    EXPECT_FALSE(queue.push(progress, to_json_text(1002)));
    EXPECT_FALSE(queue.push("game://exited", tervak::json::JsonText::null()));
    EXPECT_EQ(lines_of(queue.take()),
        (std::vector<std::string> { "launcher://progress 1000", "analytics://goal \"GameDownload25\"",
            "analytics://goal \"GameDownload50\"", "launcher://progress 1002", "game://exited null" }));
    EXPECT_TRUE(queue.take().empty());
}

TEST(PageEventQueue, one_delivery_at_a_time_goes_on_while_events_come_and_ends_when_none_wait)
{
    PageEventQueue queue(progress);
    ASSERT_TRUE(queue.push(progress, to_json_text(1)));
    EXPECT_EQ(lines_of(queue.take()), std::vector<std::string> { "launcher://progress 1" });
    // Progress that came during a delivery waits for the next one of the
    // same delivery, and does not start another.
    EXPECT_FALSE(queue.push(progress, to_json_text(2)));
    EXPECT_FALSE(queue.push(progress, to_json_text(3)));
    ASSERT_TRUE(queue.finish_delivery());
    EXPECT_EQ(lines_of(queue.take()), std::vector<std::string> { "launcher://progress 3" });
    EXPECT_FALSE(queue.finish_delivery());
    // With the delivery over, the next event starts one again.
    EXPECT_TRUE(queue.push(goal, to_json_text("GameDownload75")));
    EXPECT_EQ(lines_of(queue.take()), std::vector<std::string> { "analytics://goal \"GameDownload75\"" });
    EXPECT_FALSE(queue.finish_delivery());
}

// The steps of a patch update, each a few milliseconds long, reach the page
// one delivery each: the page draws once a delivery, so a step that only
// gave way to the next within one would never show.
TEST(PageEventQueue, each_steps_newest_progress_goes_in_a_delivery_of_its_own)
{
    using enum ProgressActivity;
    auto const files = ProgressStage::files;
    PageEventQueue queue(progress, tervak::game::same_progress_step);
    EXPECT_TRUE(queue.push(progress, payload(ProgressStage::prepare, preparing, 0, {}, "Подготовка")));
    for (std::uint64_t const done : { 100U, 200U, 300U })
        EXPECT_FALSE(queue.push(progress, payload(files, downloading_update, done, 300, "volume")));
    EXPECT_FALSE(queue.push(goal, to_json_text("UpdateDownloadStarted")));
    EXPECT_FALSE(queue.push(progress, payload(files, extracting_update, 50, 50, "\",\"activity\":\"x")));
    // A rebuilt file's check, without bytes, is a moment of the same step.
    EXPECT_FALSE(queue.push(progress, payload(files, applying_update, 10, 90, "Применение")));
    EXPECT_FALSE(queue.push(progress, payload(files, applying_update, {}, {}, "Проверка")));
    EXPECT_FALSE(queue.push(progress, payload(files, applying_update, 90, 90, "Применено")));
    EXPECT_FALSE(queue.push(progress, payload(ProgressStage::finalize, finalizing, {}, {}, "Завершение")));

    std::vector<std::vector<std::string>> deliveries;
    do {
        std::vector<std::string> messages;
        for (auto const& event : queue.take())
            messages.push_back(event.name == progress
                    ? nlohmann::json::parse(event.payload.text())["message"].get<std::string>()
                    : event.name);
        deliveries.push_back(messages);
    } while (queue.finish_delivery());
    EXPECT_EQ(deliveries,
        (std::vector<std::vector<std::string>> { { "Подготовка" }, { "volume" },
            { "analytics://goal", "\",\"activity\":\"x" }, { "Применено" }, { "Завершение" } }));

    // The shell holds the page a whole frame on a step before the next one.
    EXPECT_TRUE(queue.push(progress, payload(files, applying_update, 1, 2, "a1")));
    EXPECT_EQ(queue.take().size(), 1u);
    EXPECT_FALSE(queue.next_is_another_step());
    EXPECT_FALSE(queue.push(progress, payload(files, applying_update, 2, 2, "a2")));
    EXPECT_FALSE(queue.push(goal, to_json_text("GameUpdated")));
    EXPECT_FALSE(queue.next_is_another_step()) << "the step goes on";
    EXPECT_TRUE(queue.finish_delivery());
    EXPECT_EQ(queue.take().size(), 2u);
    EXPECT_FALSE(queue.push(progress, payload(ProgressStage::finalize, finalizing, {}, {}, "f")));
    EXPECT_TRUE(queue.next_is_another_step());
    EXPECT_TRUE(queue.finish_delivery());
    EXPECT_EQ(queue.take().size(), 1u);
    EXPECT_FALSE(queue.finish_delivery());
}

// A command's answer waits for the events emitted before it, each step still
// in a delivery of its own; what comes after the answer does not hold it.
TEST(PageEventQueue, an_answer_waits_for_every_step_before_it_and_for_nothing_after)
{
    using enum ProgressActivity;
    auto const files = ProgressStage::files;
    PageEventQueue queue(progress, tervak::game::same_progress_step);
    EXPECT_TRUE(queue.taken_through(queue.mark()));

    EXPECT_TRUE(queue.push(progress, payload(files, extracting_update, 1, 1, "e")));
    EXPECT_EQ(queue.take().size(), 1u);
    EXPECT_FALSE(queue.finish_delivery());
    EXPECT_TRUE(queue.taken_through(queue.mark()));

    EXPECT_TRUE(queue.push(progress, payload(files, applying_update, 1, 2, "a1")));
    EXPECT_FALSE(queue.push(progress, payload(files, applying_update, 2, 2, "a2")));
    EXPECT_FALSE(queue.push(goal, to_json_text("GameUpdated")));
    EXPECT_FALSE(queue.push(progress, payload(files, verifying_game_files, 1, 2, "v1")));
    auto const answer = queue.mark();
    EXPECT_FALSE(queue.push(progress, payload(files, verifying_game_files, 2, 2, "v2")));
    EXPECT_FALSE(queue.push(progress, payload(ProgressStage::finalize, finalizing, {}, {}, "f")));
    EXPECT_FALSE(queue.taken_through(answer));
    EXPECT_EQ(lines_of(queue.take()),
        std::vector<std::string> {
            "launcher://progress " + payload(files, applying_update, 2, 2, "a2").text() });
    EXPECT_FALSE(queue.taken_through(answer));
    EXPECT_TRUE(queue.finish_delivery());
    // The check's newest progress, pushed after the mark, stands for the one
    // before it.
    EXPECT_EQ(lines_of(queue.take()),
        (std::vector<std::string> { "analytics://goal \"GameUpdated\"",
            "launcher://progress " + payload(files, verifying_game_files, 2, 2, "v2").text() }));
    EXPECT_TRUE(queue.taken_through(answer));
    EXPECT_TRUE(queue.finish_delivery());
    EXPECT_EQ(queue.take().size(), 1u);
    EXPECT_FALSE(queue.finish_delivery());
    EXPECT_TRUE(queue.start_delivery());
    EXPECT_FALSE(queue.start_delivery());
}

} // namespace
