#include "self_management/successor_start.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tervak;

// Later starts are held before the copy starts, and the channel passes to the
// copy once it runs; when the copy cannot start the launcher that goes on
// keeps it.
TEST(SuccessorStart,
    holds_the_channel_first_and_passes_it_to_the_copy_or_keeps_it_when_the_copy_does_not_start)
{
    test::TemporaryFolder folder("tervak-successor");
    struct Case {
        std::filesystem::path program;
        std::vector<std::string> channel;
        char const* failure_part;
    } const cases[] = {
        { "/bin/true", { "hold", "pass" }, nullptr },
        { folder.path() / "Tervak.exe", { "hold", "keep" }, "(os error 2)" },
    };
    for (auto const& each : cases) {
        std::vector<std::string> channel;
        auto const started = self_management::start_successor(each.program, folder.path(),
            { .hold_single_instance = [&] { channel.push_back("hold"); },
                .pass_single_instance =
                    [&](std::unique_ptr<platform::ChildProcess> copy) {
                        channel.push_back(copy && copy->id() > 0 ? "pass" : "pass nothing");
                    },
                .keep_single_instance = [&] { channel.push_back("keep"); } });
        EXPECT_EQ(channel, each.channel) << each.program;
        if (each.failure_part) {
            ASSERT_FALSE(started) << each.program;
            EXPECT_NE(started.error().find(each.failure_part), std::string::npos) << started.error();
        } else {
            EXPECT_TRUE(started) << started.error();
        }
    }
}

} // namespace
