// One running launcher per user: a later start hands its command line over
// and a peer the credential check refuses gets nothing through.

#include "platform/single_instance.h"
#include "support/file_mode.h"
#include "support/temporary_folder.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>

#include <sys/stat.h>

namespace {

using namespace tervak;
using namespace std::chrono_literals;

constexpr char const* channel_name = "ru.tervak.launcher";

std::filesystem::path socket_in(std::filesystem::path const& folder)
{
    return folder / (std::string(channel_name) + ".sock");
}

struct SingleInstance : testing::Test {
    platform::InstanceChannelOptions options(std::filesystem::path const& channel_folder)
    {
        return { .name = channel_name,
            .on_second_start =
                [this](platform::SecondStart start) {
                    std::lock_guard lock(mutex);
                    received.push_back(std::move(start));
                },
            .folder = channel_folder };
    }
    platform::InstanceChannelOptions options() { return options(folder.path()); }
    std::vector<platform::SecondStart> taken()
    {
        std::lock_guard lock(mutex);
        return received;
    }
    test::TemporaryFolder folder;
    std::mutex mutex;
    std::vector<platform::SecondStart> received;
    platform::SecondStart const later { .arguments = { "/opt/Tervak.exe", "--uninstall", "tervak://x?a=1 b" },
        .working_folder = "/home/player" };
};

TEST_F(SingleInstance, a_later_start_hands_its_command_line_to_the_running_one_and_a_released_channel_is_free)
{
    // A socket address holds 108 bytes; the folder of the second case alone is longer.
    struct Case {
        char const* name;
        std::filesystem::path channel_folder;
    };
    auto const deep = folder.path() / "deep" / std::string(200, 'd') / "tervak";
    for (auto const& [name, channel_folder] : { Case { "a short folder", folder.path() / "short" },
             Case { "a folder deeper than a socket address holds", deep } }) {
        SCOPED_TRACE(name);
        auto const socket = socket_in(channel_folder);
        std::filesystem::create_directories(channel_folder);
        auto running = platform::InstanceChannel::claim(options(channel_folder), {});
        ASSERT_TRUE(running && *running) << (running ? "" : running.error());
        struct stat socket_status { };
        ASSERT_EQ(::stat(socket.c_str(), &socket_status), 0);
        EXPECT_TRUE(S_ISSOCK(socket_status.st_mode));
        EXPECT_EQ(test::mode_of(channel_folder), 0700u);

        received.clear();
        auto second = platform::InstanceChannel::claim(options(channel_folder), later);
        ASSERT_TRUE(second) << second.error();
        EXPECT_EQ(*second, nullptr);
        // The second start returns only once the running one has its arguments.
        auto const got = taken();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].arguments, later.arguments);
        EXPECT_EQ(got[0].working_folder, later.working_folder);

        running->reset();
        EXPECT_FALSE(std::filesystem::exists(socket));
        auto successor = platform::InstanceChannel::claim(options(channel_folder), {});
        ASSERT_TRUE(successor && *successor);
    }
}

TEST_F(SingleInstance, a_peer_of_another_user_is_refused_before_anything_is_read)
{
    auto refusing = options();
    std::vector<platform::PeerIdentity> asked;
    refusing.accepts = [&](platform::PeerIdentity const& peer) {
        asked.push_back(peer);
        return peer.user_id == platform::InstanceChannelOptions::current_user_id() + 1;
    };
    auto running = platform::InstanceChannel::claim(std::move(refusing), {});
    ASSERT_TRUE(running && *running);

    auto second = platform::InstanceChannel::claim(options(), later);
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().starts_with("Unable to reach the running launcher: ")) << second.error();
    EXPECT_TRUE(taken().empty());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].user_id, platform::InstanceChannelOptions::current_user_id());
    EXPECT_EQ(asked[0].process_id, ::getpid());
}

TEST_F(SingleInstance, a_socket_left_by_a_crashed_launcher_is_replaced)
{
    std::filesystem::create_directories(folder.path());
    {
        auto stale = platform::InstanceChannel::claim(options(), {});
    }
    // A crash leaves the socket file but no lock holder.
    std::ofstream(folder.path() / "ru.tervak.launcher.sock") << "";
    auto running = platform::InstanceChannel::claim(options(), {});
    ASSERT_TRUE(running && *running) << (running ? "" : running.error());
    auto second = platform::InstanceChannel::claim(options(), later);
    ASSERT_TRUE(second);
    EXPECT_EQ(taken().size(), 1u);
}

TEST(ProcessSingleInstance, release_lets_a_successor_become_the_running_launcher)
{
    test::TemporaryFolder folder;
    int handed = 0;
    platform::InstanceChannelOptions options { .name = "successor",
        .on_second_start = [&](platform::SecondStart) { ++handed; },
        .folder = folder.path() };
    ASSERT_EQ(platform::claim_single_instance(options, {}), true);
    ASSERT_EQ(platform::claim_single_instance(options, {}), false);
    EXPECT_EQ(handed, 1);
    platform::release_single_instance();
    platform::release_single_instance();
    ASSERT_EQ(platform::claim_single_instance(options, {}), true);
    platform::release_single_instance();
}

} // namespace
