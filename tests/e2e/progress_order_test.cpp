// What the page hears of a game of many small files, through the real command
// host: three files go at once, each reported as it is checked, fetched and
// checked again, so every report races two others.

#include "command_host_fixture.h"

#include "support/fixture_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using tervak::test::CommandHostTest;
using tervak::test::Json;
using tervak::test::shipping;
using tervak::test::vc_redist;

constexpr std::size_t small_files = 1000;

// The runtime installer, the program and `small_files` files of 0.5 to 2 KiB.
std::map<std::string, std::string> many_small_files()
{
    std::map<std::string, std::string> tree { { shipping, tervak::test::patterned_bytes(4000, 1) },
        { vc_redist, "#!/bin/sh\nexit 0\n" } };
    for (std::size_t file = 0; file < small_files; ++file)
        tree["Tervak/Content/Small/" + std::to_string(file) + ".uasset"]
            = tervak::test::patterned_bytes(512 + (file * 97) % 1537, static_cast<std::uint32_t>(file + 7));
    return tree;
}

// Every progress event whose count is lower than the one before it of the
// same workflow, stage and activity, or whose total differs from it: the bar
// and the bytes going back on the page.
std::vector<std::string> counts_going_back(std::vector<Json> const& events)
{
    struct Count {
        std::uint64_t completed;
        std::uint64_t total;
        std::string message;
    };
    std::map<std::string, Count> last;
    std::vector<std::string> back;
    for (auto const& event : events) {
        auto const& payload = event["payload"];
        if (event["event"] != "launcher://progress" || !payload.contains("completedBytes"))
            continue;
        auto const key = payload.value("workflow", "") + "/" + payload.value("stage", "") + "/"
            + payload.value("activity", "");
        Count const now { payload["completedBytes"], payload["totalBytes"], payload["message"] };
        if (auto const before = last.find(key); before != last.end()
            && (now.completed < before->second.completed || now.total != before->second.total))
            back.push_back(key + ": «" + before->second.message + "» "
                + std::to_string(before->second.completed) + " / " + std::to_string(before->second.total)
                + " → «" + now.message + "» " + std::to_string(now.completed) + " / "
                + std::to_string(now.total));
        last[key] = now;
    }
    return back;
}

std::string first_of(std::vector<std::string> const& lines)
{
    std::string text;
    for (std::size_t i = 0; i < std::min<std::size_t>(lines.size(), 5); ++i)
        text += lines[i] + "\n";
    return text;
}

TEST_F(
    CommandHostTest, the_bytes_never_go_back_within_an_activity_of_an_install_or_a_repair_of_many_small_files)
{
    auto const game = publish_tree("1.0", many_small_files());
    provide_directx();
    ASSERT_EQ(host("set_mock_auth", R"({"userName":"Player","token":"token-1"})").exit_code, 0);
    auto const install = host("install_or_update");
    ASSERT_EQ(install.exit_code, 0) << last_output;
    auto const game_dir = std::filesystem::path((*install.answer)["currentPath"].get<std::string>());
    auto const install_back = counts_going_back(install.events);
    EXPECT_TRUE(install_back.empty()) << install_back.size() << " events of the install go back, e.g.\n"
                                      << first_of(install_back);

    // The same size with other bytes: only the final check's read sees it,
    // and fetches the file again.
    auto const damaged = game_dir / "Tervak/Content/Small/500.uasset";
    auto const size = game.tree.at("Tervak/Content/Small/500.uasset").size();
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << std::string(size, 'x');
    auto const repair = host("verify_game_files");
    ASSERT_EQ(repair.exit_code, 0) << last_output;
    EXPECT_EQ(tervak::test::read_whole_file(damaged), game.tree.at("Tervak/Content/Small/500.uasset"));
    auto const repair_back = counts_going_back(repair.events);
    EXPECT_TRUE(repair_back.empty()) << repair_back.size() << " events of the repair go back, e.g.\n"
                                     << first_of(repair_back);
    // Its new download counted in the final check: the check ends at its
    // whole total, the file counted once.
    Json const* end = nullptr;
    for (auto const& event : repair.events)
        if (event["payload"].value("message", "") == "Проверка файлов игры завершена")
            end = &event["payload"];
    ASSERT_NE(end, nullptr);
    EXPECT_EQ((*end)["completedBytes"], (*end)["totalBytes"]);
}

} // namespace
