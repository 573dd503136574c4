// One real launch of a Windows game under Wine, run by scripts/wine-smoke:
// launch_game starts the fake game (a mingw-w64 build) through the runner
// found on this machine, in a fresh launcher home with a prefix of its own;
// the smoke run then looks for the game in the process list, reads what the
// game received, lets it end and waits for the launcher to notice.
// Usage: wine_smoke <fake-game.exe>. Exit code 0 when every step held.

#include "core/persisted_state_store.h"
#include "game/download_flags.h"
#include "game/game_launch.h"
#include "game/running_game.h"
#include "platform/current_process.h"
#include "platform/windows_program.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tervak;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Relative to the game folder. Its last part must match the IMAGENAME filter given to tasklist in
// run.
constexpr std::string_view shipping_name = "Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe";

// Prints every window request and event as it comes.
class PrintingShell final : public game::ApplicationShell {
public:
    // Keeps the event's name for wait_for_event and merely prints the payload. The lock covers
    // printing as well, so lines from different threads don't mix.
    Result<void> emit(std::string_view event, json::JsonText payload) override
    {
        std::lock_guard const lock(m_mutex);
        std::cout << "event: " << event << " " << payload.text() << std::endl;
        m_events.emplace_back(event);
        m_changed.notify_all();
        return {};
    }

    Result<void> request_main_window(game::WindowRequest request) override
    {
        // Indexed by the enum's numeric value, so the names must follow the order of
        // WindowRequest; a new request needs an entry here.
        static constexpr std::string_view names[] = { "hide", "unminimize", "show", "set_focus" };
        std::lock_guard const lock(m_mutex);
        std::cout << "window request: " << names[static_cast<int>(request)] << std::endl;
        m_requests.push_back(request);
        return {};
    }

    // Searches all events since the start, so one that arrived before the call counts at once.
    // Returns false if the limit passes without it.
    bool wait_for_event(std::string_view name, std::chrono::seconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return std::ranges::count(m_events, name) > 0; });
    }

    // Returns a copy made under the lock, so the caller can compare it while further requests come
    // in.
    std::vector<game::WindowRequest> requests() const
    {
        std::lock_guard const lock(m_mutex);
        return m_requests;
    }

private:
    // Mutable because requests() is const and still has to lock.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    std::vector<game::WindowRequest> m_requests;
};

// Hands the condition back so that callers can fold it into their running result.
bool check(bool held, std::string_view what)
{
    std::cout << (held ? "ok:   " : "FAIL: ") << what << std::endl;
    return held;
}

// Looks every 50 ms and once more after the deadline, so a file that appears during the last sleep
// still counts. Existence means complete content for the game's record, because the fake game
// writes it under a .partial name and renames it afterwards.
bool wait_for_file(fs::path const& file, std::chrono::seconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    return fs::exists(file);
}

// Returns 1 at once when a later step could not work without the failed one; from the GAME_RUNNING
// check on, failures are gathered in held and the run goes on to the end.
int run(fs::path const& fake_game)
{
    // The machine's own runner, as the launcher finds it, before the home
    // turns it off for the processes it starts.
    auto const machine_runner = platform::find_windows_program_runner();
    test::TemporaryLauncherHome home;
    // Declared after home, so it is destroyed first, while the home still exists.
    test::ScopedWindowsProgramRunner const runner(machine_runner);
    auto const& found = platform::windows_program_runner();
    if (!check(found.program.has_value(), "a Windows-program runner is found"))
        return 1;
    std::cout << "runner: " << found.program->string() << std::endl;

    // Lays out an installed game with the fake in place of the real executable. The state has to
    // be saved before launch_game, which is handed neither the folder nor the version.
    auto const game_folder = home.root() / "Games" / "Tervak" / "tervak";
    auto const executable = game_folder / shipping_name;
    fs::create_directories(executable.parent_path());
    fs::copy_file(fake_game, executable);
    auto state = core::default_persisted_state();
    state.installed_version = "1.0";
    state.current_path = game_folder.string();
    if (!core::save_persisted_state(state))
        return 1;

    auto const shell = std::make_shared<PrintingShell>();
    std::string const token = "smoke-token-42";
    // The lambda refers to token, which lives until run returns. The user id 456 and this token
    // are what the record is searched for later.
    game::LaunchServices const services { .shell = shell, .load_credentials = [&] {
                                             return std::optional(account::AuthCredentials { token, "456" });
                                         } };

    // Taken before the launch, so the printed time includes making the prefix.
    auto const started_at = std::chrono::steady_clock::now();
    auto const launched = game::launch_game(std::nullopt, services);
    // The comma operator prints the error and then yields 1 as the return value.
    if (!check(launched.has_value(), "launch_game answers success"))
        return std::cout << "  " << launched.error() << std::endl, 1;
    bool held = check(game::GAME_RUNNING.load(), "GAME_RUNNING is set");

    auto const record = executable.parent_path() / "smoke-record.txt";
    // The first run makes the prefix, which takes Wine a while.
    held = check(wait_for_file(record, 300s), "the game ran and wrote its record") && held;
    auto const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_at).count();
    std::cout << "game started after " << seconds << " s; its record:\n" << test::read_whole_file(record);
    auto const received = test::read_whole_file(record);
    // The search text ends in a newline, so a token with anything after it does not match. The
    // fake game writes in binary mode, which keeps its line ends as plain "\n" under Windows rules
    // too.
    held = check(received.contains("argv -UserId=456\nargv -Auth=" + token + "\n"), "the arguments arrived")
        && held;
    held = check(received.contains("TERVAK_USER_ID=456\nTERVAK_LAUNCH_TOKEN=" + token + "\n"),
               "the environment arrived")
        && held;
    held = check(fs::is_directory(home.data_dir() / "wine-prefix" / "drive_c"),
               "the prefix was made in the data folder")
        && held;

    game::RunningGameProbe const probe { {}, platform::system_process_runner(),
        platform::system_file_system(), platform::current_process_id() };
    // Printed to help whoever reads the log; the result does not depend on it.
    platform::ProcessSpec tasklist { .program = "tasklist",
        .arguments = { "/FI", "IMAGENAME eq Tervak-Win64-Shipping.exe", "/FO", "CSV", "/NH" },
        .output = platform::OutputHandling::capture };
    if (auto const listed = platform::system_process_runner().run(tasklist))
        std::cout << "tasklist: " << listed->standard_output;
    // The fake game is still waiting for its release file here. It gives up after 2400 waits of 50
    // ms, about 120 seconds, so the steps between its record and the release must fit in that
    // time.
    held = check(game::is_game_process_running(*core::load_persisted_state(), probe),
               "the game is seen running in the process list")
        && held;
    held = check(shell->requests() == std::vector { game::WindowRequest::hide }, "the main window was hidden")
        && held;

    // Lets the fake game end: it finds this file in its working folder at its next look and exits
    // with code 0.
    test::write_fixture_file(executable.parent_path(), "smoke-release", "");
    // Has to come before the checks below, which look at what the launcher did on noticing the
    // exit.
    held = check(shell->wait_for_event(game::game_exited_event, 60s), "the exit was noticed (game://exited)")
        && held;
    held = check(!game::GAME_RUNNING.load(), "GAME_RUNNING is clear") && held;
    // The list covers the whole run, so the hide from the launch still leads it, and the order
    // counts.
    held = check(shell->requests()
                   == std::vector { game::WindowRequest::hide, game::WindowRequest::unminimize,
                       game::WindowRequest::show, game::WindowRequest::set_focus },
               "the window was brought back: unminimize, show, set_focus")
        && held;
    held = check(!game::is_game_process_running(*core::load_persisted_state(), probe),
               "the game is gone from the process list")
        && held;
    // Wine's server writes the prefix's registry out after its last program;
    // the home and its prefix go only once it has.
    auto const server = found.program->parent_path() / "wineserver";
    // With -w, wineserver waits until the server of the given WINEPREFIX has ended. The step is
    // skipped when the program is not beside the runner, and its outcome leaves the result as it
    // is.
    if (fs::exists(server)) {
        (void)platform::system_process_runner().run({ .program = server,
            .arguments = { "-w" },
            .extra_environment = { { "WINEPREFIX", (home.data_dir() / "wine-prefix").string() } } });
    }
    std::cout << (held ? "wine smoke: passed" : "wine smoke: FAILED") << std::endl;
    return held ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 marks a wrong call, apart from the 1 that a failed step gives.
    if (argc != 2) {
        std::cerr << "usage: wine_smoke <fake-game.exe>\n";
        return 2;
    }
    return run(fs::absolute(argv[1]));
}
