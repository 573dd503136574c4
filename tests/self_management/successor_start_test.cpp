#include "self_management/successor_start.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tervak;

// Later starts are held before the program starts; it inherits the channel
// at its start, which then passes to it; when it cannot start the launcher
// that goes on keeps the channel.
TEST(SuccessorStart,
    holds_the_channel_first_hands_it_to_the_program_or_keeps_it_when_the_program_does_not_start)
{
    test::TemporaryFolder folder("tervak-successor");
    struct Case {
        std::filesystem::path program;
        std::vector<std::string> channel;
        char const* failure_part;
    } const cases[] = {
        { "/bin/true", { "hold", "handles", "pass" }, nullptr },
        { folder.path() / "Tervak.exe", { "hold", "handles", "keep" }, "(os error 2)" },
    };
    for (auto const& each : cases) {
        std::vector<std::string> channel;
        auto const started = self_management::start_successor(each.program, folder.path(),
            { .hold_single_instance = [&] { channel.push_back("hold"); },
                .single_instance_handles =
                    [&] {
                        channel.push_back("handles");
                        // The standard input stands in for the channel here.
                        return std::vector<platform::InheritedHandle> { { .native = 0, .name = "stand-in" } };
                    },
                .pass_single_instance = [&] { channel.push_back("pass"); },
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
