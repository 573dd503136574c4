#include "self_management/successor_start.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tervak;

// The channel goes before the copy starts, so that the copy becomes the one
// instance; when the copy cannot start it comes back, so that the launcher
// that goes on still is.
TEST(SuccessorStart, releases_the_channel_first_and_takes_it_back_only_when_the_copy_does_not_start)
{
    test::TemporaryFolder folder("tervak-successor");
    struct Case {
        std::filesystem::path program;
        std::vector<std::string> channel;
        char const* failure_part;
    } const cases[] = {
        { "/bin/true", { "release" }, nullptr },
        { folder.path() / "Tervak.exe", { "release", "take back" }, "(os error 2)" },
    };
    for (auto const& each : cases) {
        std::vector<std::string> channel;
        auto const started = self_management::start_successor(each.program, folder.path(),
            { .release_single_instance = [&] { channel.push_back("release"); },
                .take_back_single_instance = [&] { channel.push_back("take back"); } });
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
