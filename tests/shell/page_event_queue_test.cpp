#include "shell/page_event_queue.h"
#include "json/write.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tervak::json::to_json_text;
using tervak::shell::PageEventQueue;

constexpr char const* progress = "launcher://progress";
constexpr char const* goal = "analytics://goal";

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

} // namespace
