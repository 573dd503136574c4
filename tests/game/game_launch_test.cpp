/*
 * Runs launch_game against a fake program, a recording shell and a temporary home, then checks
 * what the program received, what the shell was asked to do and what state.json holds afterwards.
 * The fixture saves a state that launches successfully, and a test changes m_state, saves it again
 * and launches. GAME_RUNNING is shared by the whole process, so a test that starts a game ends it
 * with end_game(), which lets the fake program finish and waits for the exit event. The last two
 * tests hand a scripted child straight to the exit watch, without a launch.
 */
#include "game/game_launch.h"

#include "account/oauth_server.h"
#include "base/ascii_case.h"
#include "core/persisted_state_store.h"
#include "game/download_flags.h"
#include "game/game_exit_watch.h"
#include "game/launch_fakes.h"
#include "platform/current_process.h"
#include "support/fault_injecting_file_system.h"
#include "support/fixture_files.h"
#include "support/temporary_folder.h"
#include "support/temporary_launcher_home.h"
#include "support/wait_until.h"
#include "support/windows_program_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <mutex>

namespace tervak::game {
namespace {

using namespace std::chrono_literals;
using test::FakeBehaviour;
using test::FakeProgram;
using test::RecordingShell;
using ::testing::HasSubstr;
using ::testing::Not;

// Relative to game_folder(), which itself ends in Tervak, so the full path reads
// Games/Tervak/Tervak/Tervak/Binaries/Win64 and then the file name.
constexpr std::string_view shipping_name = "Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe";
constexpr std::string_view development_name = "Tervak/Tervak/Binaries/Win64/Tervak.exe";
// Distinctive enough that finding it anywhere in the debug-QA log means the token leaked there.
std::string const token = "tok-SECRET-123";
std::string const need_wine = "Windows programs need Wine: install the wine package or set TERVAK_WINE";

// Member order matters: m_shipping builds its path from m_games, so m_games has to be declared
// before it.
class GameLaunchTest : public ::testing::Test {
protected:
    // The executable stays at its default, which the tests below see resolve to the shipping
    // build.
    GameLaunchTest()
    {
        // Capitals in the folder: the first-run key is its lower-case form.
        m_state.installed_version = "1.0";
        m_state.current_path = game_folder().string();
        save_state();
        // The fake game runs until the release file appears. Without that, it could end before a
        // test has checked GAME_RUNNING or the process list.
        m_shipping.behave({ .release = release_file() });
    }

    ~GameLaunchTest() override
    {
        // Frees a game that a failed assertion left running before its test reached end_game().
        test::write_fixture_file(m_games.path(), "release", "");
        // Events add up in m_shell, so the one still due is number m_games_ended + 1: after one
        // finished game, the wait is for the second event.
        if (GAME_RUNNING.load())
            m_shell->wait_for_event(game_exited_event, 20s, m_games_ended + 1);
        test::ComponentFlagsCleared::clear();
    }

    std::filesystem::path game_folder() const { return m_games.path() / "Games" / "Tervak"; }
    std::filesystem::path release_file() const { return m_games.path() / "release"; }
    // ASSERT_TRUE returns only from this function: after a failed save the test is marked failed
    // but its body goes on.
    void save_state() { ASSERT_TRUE(core::save_persisted_state(m_state)); }

    // The lambdas hold this and read the fixture when they are called, so a test may change
    // m_credentials after building the services, but the services must not outlive the fixture.
    // Passing another store replaces only where the launch keeps its state.
    LaunchServices services(core::PersistedStateStore& store = core::persisted_state_store())
    {
        return { .shell = m_shell,
            .raise_goal =
                [this](std::string_view goal) {
                    // goals() takes the same mutex, so a goal raised on another thread is never
                    // read while half added.
                    std::lock_guard const lock(m_mutex);
                    m_goals.emplace_back(goal);
                },
            .load_credentials = [this] { return m_credentials; },
            .game_running = [] { return GAME_RUNNING.load(); },
            .store = store };
    }

    // Lets the running fake game end and waits until the launcher has seen it.
    void end_game()
    {
        test::write_fixture_file(m_games.path(), "release", "");
        // The count is raised before the wait: the first call waits for one event in total, the
        // second for two. An earlier game's event therefore cannot pass for this one's.
        ASSERT_TRUE(m_shell->wait_for_event(game_exited_event, 20s, ++m_games_ended));
        // A release file left behind would end the next game of the same test as soon as it
        // started.
        std::filesystem::remove(release_file());
    }

    std::vector<std::string> goals() const
    {
        std::lock_guard const lock(m_mutex);
        // Returns a copy, made while the lock is held, so the caller can compare it without
        // locking.
        return m_goals;
    }

    test::TemporaryLauncherHome m_home;
    test::TemporaryFolder m_games;
    std::size_t m_games_ended = 0;
    // As the download leaves it: without the execute permission.
    FakeProgram const m_shipping { game_folder() / shipping_name,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write };
    // The in-memory copy. A launch reads the stored state, so a change here counts only after
    // save_state().
    core::PersistedState m_state = core::default_persisted_state();
    std::shared_ptr<RecordingShell> m_shell = std::make_shared<RecordingShell>();
    std::optional<account::AuthCredentials> m_credentials = account::AuthCredentials { token, "456" };
    // Mutable so that the const goals() can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_goals;
    test::ComponentFlagsCleared m_flags;
};

TEST_F(GameLaunchTest, starts_the_game_with_the_player_watches_it_and_gives_the_window_back)
{
    // The stored credentials, read as the account layer reads them: trimmed.
    m_state.auth_token = token;
    m_state.yandex_id = " 456 ";
    save_state();
    auto launch = services();
    // Replaces the fixture's ready-made credentials with the real reader, so the token and the
    // padded id come from the state saved above: " 456 " has to arrive as -UserId=456.
    launch.load_credentials = account::load_auth_credentials;
    ASSERT_TRUE(launch_game("development", launch)) << "the variant counts only in debug-QA mode";
    auto const seen = m_shipping.record();
    EXPECT_EQ(seen.argv,
        (std::vector<std::string> { m_shipping.path().string(), "-UserId=456", "-Auth=" + token }));
    EXPECT_EQ(seen.cwd, m_shipping.path().parent_path().string());
    EXPECT_EQ(seen.environment.at("TERVAK_USER_ID"), "456");
    EXPECT_EQ(seen.environment.at("TERVAK_LAUNCH_TOKEN"), token);

    EXPECT_TRUE(GAME_RUNNING.load());
    EXPECT_EQ(m_shell->requests(), (std::vector { WindowRequest::hide }));
    RunningGameProbe const probe { {}, platform::system_process_runner(), platform::system_file_system(),
        platform::current_process_id() };
    EXPECT_TRUE(is_game_process_running(*core::load_persisted_state(), probe)) << "found in the process list";
    EXPECT_TRUE(m_shell->events().empty()) << "nothing before the exit";

    end_game();
    EXPECT_FALSE(GAME_RUNNING.load());
    // The shell keeps its requests from the start, so the hide made at launch comes before the
    // three that bring the window back.
    EXPECT_EQ(m_shell->requests(),
        (std::vector {
            WindowRequest::hide, WindowRequest::unminimize, WindowRequest::show, WindowRequest::set_focus }));
    ASSERT_EQ(m_shell->events().size(), 1u);
    EXPECT_EQ(m_shell->events()[0].payload, "null");
}

TEST_F(GameLaunchTest, the_first_start_in_a_folder_raises_game_first_run_once)
{
    ASSERT_TRUE(launch_game(std::nullopt, services()));
    end_game();
    EXPECT_EQ(goals(), (std::vector<std::string> { "GameFirstRun" }));
    auto const key = base::to_ascii_lower(game_folder().string());
    // Guards the next check: if the folder had no capitals, storing the path unchanged would pass
    // as well.
    EXPECT_NE(key, game_folder().string());
    EXPECT_EQ(core::load_persisted_state()->first_game_run_recorded_for, key);

    // The stored key differs from `currentPath` in case only: no new first run.
    ASSERT_TRUE(launch_game(std::nullopt, services()));
    end_game();
    // Still one after two launches: the second found its folder already recorded.
    EXPECT_EQ(goals().size(), 1u);
}

TEST_F(GameLaunchTest, a_first_run_that_cannot_be_saved_still_leaves_the_game_watched)
{
    platform::FaultInjectingFileSystem files;
    // Only the store handed to this launch fails, and on its first write. The state saved by the
    // constructor did not go through it and stays readable.
    files.fail_nth(1, ENOSPC, platform::FileOperation::write_file);
    core::PersistedStateStore store(files);
    ::testing::internal::CaptureStderr();
    auto const launched = launch_game(std::nullopt, services(store));
    // Ends the capture before the first assertion, so that a failing one does not leave stderr
    // redirected.
    auto const diagnostics = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(launched);
    EXPECT_THAT(
        diagnostics, HasSubstr("Failed to record the first game run: Не удалось сохранить state.json: "));
    // The goal goes with the saved record: when the record cannot be written, no goal is raised,
    // though the game runs on.
    EXPECT_TRUE(goals().empty());
    EXPECT_TRUE(GAME_RUNNING.load());
    EXPECT_EQ(m_shell->requests(), (std::vector { WindowRequest::hide }));
    end_game();
    EXPECT_FALSE(GAME_RUNNING.load());
}

TEST_F(GameLaunchTest, debug_qa_adds_the_backend_and_logs_the_launch_without_the_token)
{
    m_state.debqa = true;
    m_state.oauth_environment = core::OAuthEnvironment::Prod;
    save_state();
    ASSERT_TRUE(launch_game(std::nullopt, services()));
    auto const backend = account::oauth_backend_url(core::OAuthEnvironment::Prod);
    EXPECT_EQ(m_shipping.record().arguments(),
        (std::vector<std::string> { "-UserId=456", "-Auth=" + token, "-BackendUrl=" + backend }));
    end_game();

    auto const log = test::read_whole_file(m_home.data_dir() / "debqa-sensitive.log");
    // The expected text is one unbroken run, so a line with the token between the user id and the
    // backend would already break this match.
    EXPECT_THAT(log,
        HasSubstr("Game launch credentials\nexecutable: " + m_shipping.path().string()
            + "\nworking directory: " + m_shipping.path().parent_path().string()
            + "\n-UserId=456\nTERVAK_USER_ID=456\n-BackendUrl=" + backend + "\n"));
    EXPECT_THAT(log, Not(HasSubstr(token)));
}

TEST_F(GameLaunchTest, a_tester_may_pick_the_development_build)
{
    m_state.debqa = true;
    m_state.debqa_ignore_manifest_executable = true;
    // Names a program that does not exist, so the launch can succeed only if the variant overrides
    // the manifest's executable.
    m_state.executable = "Tervak/Other/Game.exe";
    save_state();
    FakeProgram const development(game_folder() / development_name);
    development.behave({ .release = release_file() });
    ASSERT_TRUE(launch_game("development", services()));
    // No OAuth environment was set in this test, so the backend is the default state's, Stage4.
    auto const backend = account::oauth_backend_url(core::OAuthEnvironment::Stage4);
    EXPECT_EQ(development.record().arguments(),
        (std::vector<std::string> { "-UserId=456", "-Auth=" + token, "-BackendUrl=" + backend }));
    // The shipping build is in place too, so a fallback to it would succeed and has to be ruled
    // out.
    EXPECT_FALSE(m_shipping.has_run());
    end_game();
}

TEST_F(GameLaunchTest, a_batch_file_goes_through_the_runners_cmd_with_slash_c)
{
    // The capital extension shows that batch files are recognised whatever the case of .bat.
    auto const batch = test::write_fixture_file(game_folder(), "Tervak/Start.BAT", "@echo off\n");
    m_state.executable = "Tervak/Start.BAT";
    save_state();
    FakeProgram const wine(m_games.path() / "bin" / "wine");
    wine.behave({ .release = release_file() });
    test::ScopedWindowsProgramRunner const runner(platform::WindowsProgramRunner { wine.path() });

    ASSERT_TRUE(launch_game(std::nullopt, services()));
    auto const seen = wine.record();
    EXPECT_EQ(seen.argv,
        (std::vector<std::string> {
            wine.path().string(), "cmd", "/C", batch.string(), "-UserId=456", "-Auth=" + token }));
    EXPECT_EQ(seen.cwd, batch.parent_path().string());
    EXPECT_EQ(seen.environment.at("TERVAK_USER_ID"), "456");
    EXPECT_EQ(seen.environment.at("WINEPREFIX"), (m_home.data_dir() / "wine-prefix").string());
    end_game();

    // Planning starts no process, so the output handling can be checked after the game has ended.
    auto const plan = plan_game_launch(*core::load_persisted_state(), std::nullopt, "456", token, services());
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->process.output, platform::OutputHandling::discard) << "the stand-in for CREATE_NO_WINDOW";
    // Needs no save: the plan is made from the state passed in, not from the stored one.
    m_state.executable = std::string(shipping_name);
    EXPECT_EQ(plan_game_launch(m_state, std::nullopt, "456", token, services())->process.output,
        platform::OutputHandling::inherit);
}

// The game as it ships, a Windows executable: the runner's process is the
// game's, seen running under the game's own name and watched to its end.
TEST_F(GameLaunchTest, a_windows_game_runs_through_the_runner_and_is_watched_until_the_runner_ends)
{
    // Written over the fixture's fake program at the same path, so the launch finds a Windows
    // executable there and has to use the runner.
    auto const game = test::write_windows_executable(game_folder(), shipping_name);
    FakeProgram const wine(m_games.path() / "bin" / "wine");
    wine.behave({ .release = release_file() });
    test::ScopedWindowsProgramRunner const runner(platform::WindowsProgramRunner { wine.path() });

    ASSERT_TRUE(launch_game(std::nullopt, services()));
    auto const seen = wine.record();
    EXPECT_EQ(seen.argv,
        (std::vector<std::string> { wine.path().string(), game.string(), "-UserId=456", "-Auth=" + token }));
    EXPECT_EQ(seen.cwd, game.parent_path().string());
    EXPECT_EQ(seen.environment.at("TERVAK_USER_ID"), "456");
    EXPECT_EQ(seen.environment.at("TERVAK_LAUNCH_TOKEN"), token);
    EXPECT_EQ(seen.environment.at("WINEPREFIX"), (m_home.data_dir() / "wine-prefix").string());
    EXPECT_TRUE(std::filesystem::is_directory(m_home.data_dir() / "wine-prefix"));

    RunningGameProbe const probe { {}, platform::system_process_runner(), platform::system_file_system(),
        platform::current_process_id() };
    EXPECT_TRUE(is_game_process_running(*core::load_persisted_state(), probe)) << "by the game's name";
    EXPECT_TRUE(GAME_RUNNING.load());
    EXPECT_EQ(m_shell->requests(), (std::vector { WindowRequest::hide }));
    EXPECT_TRUE(m_shell->events().empty());

    end_game();
    EXPECT_FALSE(GAME_RUNNING.load());
    // The runner's own process id, so unlike the probe by name this cannot be confused by other
    // tests' games.
    EXPECT_FALSE(test::process_is_alive(seen.pid));
    // The probe looks by name over all of the user's processes, and tests
    // running beside this one start games of the same name for a few seconds.
    EXPECT_TRUE(
        test::wait_until([&] { return !is_game_process_running(*core::load_persisted_state(), probe); },
            std::chrono::seconds(30)));
    EXPECT_EQ(m_shell->events().size(), 1u);
}

// Each row spoils one thing of a launch that would succeed, in the order the
// checks are made; a row that also spoils a later check shows which comes first.
TEST_F(GameLaunchTest, every_refusal_comes_in_its_order_and_starts_nothing)
{
    struct Row {
        // Compared as a prefix, so a row can leave out a tail such as the parser's own words after
        // "Некорректный state.json: ".
        std::string expected;
        std::function<void()> arrange;
        std::optional<std::string> variant = std::nullopt;
    };
    auto const missing = (game_folder() / shipping_name).string();
    std::vector<Row> const rows {
        { "Игра уже запущена",
            [this] {
                // The credentials are missing as well, so this row shows that the running game is
                // checked before authorization.
                GAME_RUNNING.store(true);
                m_credentials.reset();
            } },
        { "Authorization required",
            [this] {
                m_credentials.reset();
                // Also not installed, yet the missing authorization is what gets reported.
                m_state.installed_version.reset();
                save_state();
            } },
        { "Не найден идентификатор пользователя Yandex ID",
            [this] {
                m_credentials = account::AuthCredentials { token, std::nullopt };
            } },
        { "Идентификатор пользователя должен содержать только цифры",
            [this] {
                m_credentials = account::AuthCredentials { token, "45a6" };
            } },
        { "Некорректный state.json: ",
            [this] { test::write_fixture_file(m_home.data_dir(), "state.json", "{"); } },
        { "Игра не установлена",
            [this] {
                m_state.installed_version.reset();
                save_state();
            } },
        { "Выберите shipping или development для запуска игры",
            [this] {
                // With both flags set a variant is required and matched by exact case: "Shipping"
                // is refused here, and the next row shows the same answer for no variant at all.
                m_state.debqa = true;
                m_state.debqa_ignore_manifest_executable = true;
                save_state();
            },
            "Shipping" },
        { "Выберите shipping или development для запуска игры",
            [this] {
                m_state.debqa = true;
                m_state.debqa_ignore_manifest_executable = true;
                save_state();
            } },
        { "Game executable was not found: " + missing,
            [this] { std::filesystem::remove(m_shipping.path()); } },
        { "Не удалось запустить игру: " + need_wine,
            [this] {
                // The batch file exists, so the check for a missing executable passes and the
                // absent runner is what stops the launch.
                test::write_fixture_file(game_folder(), "Run.bat", "");
                m_state.executable = "Run.bat";
                save_state();
            } },
        { "Не удалось запустить игру: " + need_wine,
            [this] { test::write_windows_executable(game_folder(), shipping_name); } },
        { "Не удалось запустить игру: No such file or directory (os error 2)",
            [this] {
                // A native program whose interpreter is missing: the system's own error.
                test::write_fixture_file(game_folder(), "Broken", "#!/nonexistent/interpreter\n");
                m_state.executable = "Broken";
                save_state();
            } },
    };
    auto const original = m_state;
    for (auto const& row : rows) {
        SCOPED_TRACE(row.expected);
        row.arrange();
        auto const answer = launch_game(row.variant, services());
        ASSERT_FALSE(answer);
        EXPECT_THAT(answer.error(), ::testing::StartsWith(row.expected));
        EXPECT_FALSE(m_shipping.has_run());
        EXPECT_TRUE(m_shell->requests().empty());
        EXPECT_TRUE(goals().empty());

        // Undoes the row's damage so that the next one again starts from a launch that would
        // succeed. Saving the state also replaces the unreadable state.json.
        GAME_RUNNING.store(false);
        m_credentials = account::AuthCredentials { token, "456" };
        m_state = original;
        save_state();
        m_home.environment().set("PATH", "/usr/bin:/bin");
        // Some rows remove the shipping program or write a Windows executable over it, so a fresh
        // one is put at its path.
        FakeProgram const restored(game_folder() / shipping_name);
    }
}

// The watcher on its own: a state that cannot be read brings the window
// back; a window that refuses a request does not stop the event.
TEST(GameExitWatch, reopens_without_a_readable_state_and_always_tells_the_page)
{
    // Set by hand because no launch took place. Both watch tests check that the watch clears it.
    GAME_RUNNING.store(true);
    auto const shell = std::make_shared<RecordingShell>();
    shell->has_window = false;
    // This call returns only once the exit is handled, so the checks below need no wait.
    watch_game_exit(std::make_unique<test::ScriptedChild>(),
        { shell, [] -> Result<core::PersistedState> { return failure("Некорректный state.json: EOF"); } });
    EXPECT_FALSE(GAME_RUNNING.load());
    EXPECT_EQ(shell->requests(),
        (std::vector { WindowRequest::unminimize, WindowRequest::show, WindowRequest::set_focus }));
    ASSERT_EQ(shell->events().size(), 1u);
    // Spelled out instead of using game_exited_event, so that a changed constant fails here.
    EXPECT_EQ(shell->events()[0].name, "game://exited");
}

TEST(GameExitWatch, keeps_the_window_hidden_when_the_player_chose_so)
{
    GAME_RUNNING.store(true);
    auto const shell = std::make_shared<RecordingShell>();
    auto state = core::default_persisted_state();
    state.reopen_after_game_exit = false;
    // Unlike watch_game_exit, this may return before the exit is handled, hence the wait for the
    // event. The reader captures the state by value and does not depend on this local.
    ASSERT_TRUE(start_game_exit_watch(std::make_unique<test::ScriptedChild>(),
        { shell, [state] { return Result<core::PersistedState>(state); } }));
    // The checks below rely on the event being the watch's last step: a window request made after
    // it could go unnoticed.
    ASSERT_TRUE(shell->wait_for_event(game_exited_event));
    EXPECT_FALSE(GAME_RUNNING.load());
    EXPECT_TRUE(shell->requests().empty());
}

} // namespace
} // namespace tervak::game
