/*
 * Replays timed sequences of page process ends and checks after each one whether the page is to be
 * loaded again or given up.
 */
#include "shell/page_process_ends.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tervak::shell;

namespace {

// ends and after pair up by index and must be equally long.
struct EndsCase {
    char const* name;
    // Seconds after the first end at which the page's process ends.
    std::vector<int> ends;
    // What follows each end.
    std::vector<AfterPageEnd> after;
};

constexpr auto again = AfterPageEnd::load_again;
constexpr auto give_up = AfterPageEnd::give_up;

} // namespace

TEST(PageProcessEnds, a_page_comes_back_until_it_ends_three_times_within_a_minute)
{
    // The minute is exclusive: a third end at 59 gives up, one at 60 does not. In the spread-out
    // row, the ends at 50, 110 and 115 span 65 seconds, but 110, 115 and 120 span only 10.
    std::vector<EndsCase> const cases {
        { "one end", { 0 }, { again } },
        { "two ends at once", { 0, 0 }, { again, again } },
        { "three ends within a minute", { 0, 20, 59 }, { again, again, give_up } },
        { "the third end a minute after the first", { 0, 20, 60 }, { again, again, again } },
        { "ends spread out, then three close together", { 0, 50, 110, 115, 120 },
            { again, again, again, again, give_up } },
        { "one end an hour, for hours", { 0, 3600, 7200, 10800 }, { again, again, again, again } },
    };
    for (auto const& row : cases) {
        // Earlier ends are remembered, so each row needs a fresh object.
        PageProcessEnds ends;
        PageProcessEnds::Clock::time_point const start {};
        std::vector<AfterPageEnd> after;
        for (int const second : row.ends)
            after.push_back(ends.note_end(start + std::chrono::seconds(second)));
        EXPECT_EQ(after, row.after) << row.name;
    }
}
