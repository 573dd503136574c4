/*
 * Runs the game commands that load their own state against files in a temporary launcher home.
 * Tests write state.json or launcher-config.json, call a command without handing it a state, and
 * look at the answer or at the file left on disk. One test also starts a real process to be
 * detected.
 */
#include "core/persisted_state_store.h"
#include "game/download_flags.h"
#include "game/game_executable.h"
#include "game/game_source_addresses.h"
#include "game/game_source_selection.h"
#include "game/running_game.h"

#include "core/manifest_address.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"
#include "json/write.h"

#include <gtest/gtest.h>

using namespace tervak::game;
namespace fs = std::filesystem;

namespace {

// Commands that load state.json and launcher-config.json from the data folder
// of a launcher placed in a temporary home.
class LauncherHome : public testing::Test {
protected:
    void write_data_file(std::string_view name, std::string_view text) const
    {
        tervak::test::write_fixture_file(home.data_dir(), name, text);
    }
    fs::path state_file() const { return home.data_dir() / "state.json"; }

    tervak::test::TemporaryLauncherHome home;
};

// Always fails, so a true answer from is_game_running can come only from the flag or from the
// paths in the state.
tervak::Result<fs::path> no_game_dir(tervak::core::PersistedState const&)
{
    return tervak::failure("no folder");
}

TEST_F(LauncherHome, game_running_flag_answers_at_once_even_without_a_state)
{
    GAME_RUNNING = true;
    // Not valid JSON. With the flag set the answer is still true; once the flag is cleared, an
    // unreadable state means not running instead of an error.
    write_data_file("state.json", "{");
    EXPECT_TRUE(is_game_running(no_game_dir));
    GAME_RUNNING = false;
    EXPECT_FALSE(is_game_running(no_game_dir));
}

TEST_F(LauncherHome, a_running_game_named_by_the_state_is_seen)
{
    // A name of this test's own: other tests start games at the same time.
    auto const game = home.root() / "game";
    auto const name = "Tervak/Tervak/Binaries/Win64/Home-" + home.root().filename().string() + ".exe";
    fs::create_directories((game / name).parent_path());
    fs::copy_file("/bin/sleep", game / name);
    write_data_file("state.json",
        tervak::json::to_compact(
            nlohmann::ordered_json { { "currentPath", game.string() }, { "executable", name } }));
    // The file is in place but not started, so its presence alone must not count as running.
    EXPECT_FALSE(is_game_running(no_game_dir));

    tervak::platform::ProcessSpec spec;
    spec.program = game / name;
    // Sleeps for 30 seconds, long enough to be seen, and ends by itself if the test stops before
    // kill.
    spec.arguments = { "30" };
    auto child = tervak::platform::system_process_runner().start(spec);
    ASSERT_TRUE(child.has_value()) << child.error();
    // An EXPECT and not an ASSERT, so a failure still reaches kill and wait.
    EXPECT_TRUE(is_game_running(no_game_dir));
    (void)(*child)->kill();
    (void)(*child)->wait();
}

TEST_F(LauncherHome, source_selection_saves_only_in_debug_qa_mode)
{
    // No state.json has been written yet, so the mode is off, and the refusal must not create the
    // file.
    auto const refused
        = select_game_source(GameSourceSelection { GameSource::Release, std::nullopt, std::nullopt });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Выбор источника игры доступен только при debqa: true");
    EXPECT_FALSE(fs::exists(state_file()));

    write_data_file("state.json", R"({"debqa":true})");
    ASSERT_TRUE(select_game_source(GameSourceSelection { GameSource::Test1, std::nullopt, std::nullopt })
                    .has_value());
    EXPECT_EQ(tervak::core::load_persisted_state()->game_source, GameSource::Test1);

    // Compared as whole text: a refused choice must not even rewrite the file in another form.
    auto const before = tervak::test::read_whole_file(state_file());
    EXPECT_FALSE(
        select_game_source(GameSourceSelection { GameSource::Custom, "http://x", std::nullopt }).has_value());
    EXPECT_EQ(tervak::test::read_whole_file(state_file()), before);
}

TEST_F(LauncherHome, game_version_order_url_reads_the_environment_and_the_configuration)
{
    auto const base = std::string(tervak::core::cdn_base_url());
    auto const custom = std::string("https://example.org/m.json");
    EXPECT_EQ(game_version_order_url(custom), builtin_game_version_order_url());

    write_data_file("launcher-config.json", R"({"gameVersionOrderUrl":"https://config/order.json"})");
    EXPECT_EQ(game_version_order_url(custom), "https://config/order.json");
    // Test3 is a built-in channel, so its sibling document comes before the configured address.
    EXPECT_EQ(game_version_order_url(base + "/tervak/test3/manifest.json"),
        base + "/tervak/test3/game-version-order.json");

    home.environment().set("TERVAK_GAME_VERSION_ORDER_URL", "  ");
    EXPECT_EQ(game_version_order_url(custom), "https://config/order.json");
    home.environment().set("TERVAK_GAME_VERSION_ORDER_URL", "https://env/order.json ");
    EXPECT_EQ(game_version_order_url(custom), "https://env/order.json ");

    // Removed first because the variable would win over the configuration. The broken file then
    // counts as no configuration, and the built-in address answers.
    home.environment().unset("TERVAK_GAME_VERSION_ORDER_URL");
    write_data_file("launcher-config.json", "{");
    EXPECT_EQ(game_version_order_url(custom), builtin_game_version_order_url());
}

} // namespace
