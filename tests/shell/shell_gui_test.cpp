// The window and its web view on a real display (Xvfb with openbox): the
// bridge between a test page and the commands, foreign content, storage, and
// the launcher program's window as the window manager sees it.

#include "app-config/application_context.h"
#include "app/application.h"
#include "game/progress_payload.h"
#include "platform/executable_path.h"
#include "platform/file_identity.h"
#include "platform/registry.h"
#include "self_management/updater/update_record.h"
#include "shell/application_commands.h"
#include "shell/bridge/page_bridge.h"
#include "shell/gtk/glib_ui_queue.h"
#include "shell/gtk/gtk_desktop_shell.h"
#include "support/cdn_server.h"
#include "support/channel_holder.h"
#include "support/fixture_files.h"
#include "support/temporary_folder.h"
#include "support/temporary_launcher_home.h"
#include "support/test_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace tervak::shell {
// The test pages of tests/shell/pages.
AssetTable const& bridge_test_pages();
} // namespace tervak::shell

namespace {

using namespace tervak;
using namespace std::chrono_literals;
using nlohmann::ordered_json;

// Runs the default main context until `done` holds or `limit` passes; by
// default as long as a sanitized web view on a loaded machine may need.
bool spin_until(std::function<bool()> const& done, std::chrono::milliseconds limit = 60s)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The window "main" over the test pages, with the real commands behind its
// bridge and its web-view data in `data_folder`.
struct TestWindow {
    explicit TestWindow(std::filesystem::path const& data_folder)
    {
        auto const& context = app_config::build_app_context();
        auto created = shell::gtk::GtkDesktopShell::create(
            {
                .config = context.windows.front(),
                .identity = context.identity,
                .icon_rgba = app_config::default_window_icon_rgba(),
                .assets = shell::bridge_test_pages(),
                .data_folders = { .data = data_folder, .cache = data_folder / "cache" },
            },
            ui);
        EXPECT_TRUE(created) << created.error();
        desktop = std::move(*created);
        application = std::make_unique<app::Application>(app::Desktop {
            .shell = desktop, .browser = *desktop, .window = *desktop, .request_exit = [](int) {} });
        commands = std::make_unique<shell::ApplicationCommands>(*application);
        bridge = std::make_unique<shell::PageBridge>(shell::PageBridgeParts { .commands = *commands,
            .window = *desktop,
            .opener = *desktop,
            .ui = ui,
            .grants = context.grants });
        desktop->open_page(*bridge);
    }

    void load(std::string const& address) { webkit_web_view_load_uri(desktop->web_view(), address.c_str()); }

    // The result of a script in the page's world, as JSON text; none on failure.
    std::optional<std::string> evaluate(std::string const& script)
    {
        struct Outcome {
            bool done = false;
            std::optional<std::string> text;
        } outcome;
        webkit_web_view_evaluate_javascript(
            desktop->web_view(), script.c_str(), -1, nullptr, nullptr, nullptr,
            +[](GObject* view, GAsyncResult* result, gpointer data) {
                auto* out = static_cast<Outcome*>(data);
                if (JSCValue* value
                    = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
                    gchar* text = jsc_value_to_json(value, 0);
                    if (text)
                        out->text = text;
                    g_free(text);
                    g_object_unref(value);
                }
                out->done = true;
            },
            &outcome);
        spin_until([&] { return outcome.done; });
        return outcome.text;
    }

    // Waits for the page's `window.probe` and answers it.
    ordered_json probe(char const* expression = "window.probe ?? null")
    {
        ordered_json found;
        spin_until([&] {
            auto const text = evaluate(expression);
            if (text && *text != "null")
                found = ordered_json::parse(*text, nullptr, false);
            return !found.is_null() && !found.is_discarded();
        });
        return found;
    }

    // A press and release of the first button at a point of the page, as the
    // player makes it: through the display, with the pointer.
    void click_at(int x, int y)
    {
        GtkWidget* view = GTK_WIDGET(desktop->web_view());
        int in_window_x = 0;
        int in_window_y = 0;
        gtk_widget_translate_coordinates(
            view, GTK_WIDGET(desktop->window()), x, y, &in_window_x, &in_window_y);
        int origin_x = 0;
        int origin_y = 0;
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(desktop->window())), &origin_x, &origin_y);
        EXPECT_EQ(test::run_program(
                      { "/usr/bin/xdotool", "mousemove", "--sync", std::to_string(origin_x + in_window_x),
                          std::to_string(origin_y + in_window_y), "click", "1" },
                      "/dev/null"),
            0);
    }

    std::string uri() const
    {
        char const* current = webkit_web_view_get_uri(desktop->web_view());
        return current ? current : "";
    }

    shell::gtk::GlibUiQueue ui;
    std::shared_ptr<shell::gtk::GtkDesktopShell> desktop;
    // The same application the launcher and the command host run.
    std::unique_ptr<app::Application> application;
    std::unique_ptr<shell::ApplicationCommands> commands;
    std::unique_ptr<shell::PageBridge> bridge;
};

struct BridgePage : testing::Test {
    test::TemporaryLauncherHome home;
};

// The desktop's browser in `home`: a program that only writes down each
// address it is asked to open.
struct RecordingBrowser {
    explicit RecordingBrowser(test::TemporaryLauncherHome const& home)
        : log(home.root() / "opened.txt")
    {
        auto const program = home.root() / "browser";
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        std::filesystem::create_directories(home.data_home() / "applications");
        std::ofstream(home.data_home() / "applications" / "recording-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Browser\nExec=" << program.string()
            << " %u\nMimeType=x-scheme-handler/https;\n";
        std::ofstream(home.config_home() / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/https=recording-browser.desktop\n";
    }

    std::vector<std::string> opened() const
    {
        std::ifstream input(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(input, line);)
            lines.push_back(line);
        return lines;
    }

    std::filesystem::path log;
};

TEST_F(BridgePage, own_page_gets_commands_and_events_and_is_refused_ungranted_calls)
{
    TestWindow window(home.root() / "webview");
    auto const probe = window.probe();
    ASSERT_TRUE(probe.is_object()) << window.uri();
    EXPECT_EQ(probe["state"]["ok"], true) << probe.dump();
    EXPECT_EQ(probe["state"]["value"]["phase"], "unauthorized") << probe.dump();
    EXPECT_EQ(probe["focus"]["ok"], false);
    EXPECT_EQ(probe["focus"]["error"], "plugin:window|set_focus not allowed");
    // The entry page's policy lets only the page's own script files run.
    EXPECT_EQ(probe["inlineScriptRan"], false);

    ASSERT_TRUE(window.desktop->emit("launcher://progress",
        json::to_json_text(ordered_json { { "phase", "downloading" }, { "progress", 50 } })));
    ASSERT_TRUE(window.desktop->emit("game://exited", json::JsonText::null()));
    auto const events = window.probe("window.probe.events.length === 2 ? window.probe.events : null");
    EXPECT_EQ(nlohmann::json(events),
        nlohmann::json::parse(
            R"([["launcher://progress",{"phase":"downloading","progress":50}],["game://exited",null]])"));
}

TEST_F(BridgePage, a_burst_of_progress_reaches_the_page_as_its_newest_payload_with_every_goal_in_place)
{
    TestWindow window(home.root() / "webview");
    ASSERT_TRUE(window.probe().is_object()) << window.uri();

    // An install's worth of progress from a file job's thread, as fast as it
    // goes, with the three download goals among it and the game's exit last.
    constexpr int burst = 100'000;
    std::map<int, std::string> const goals { { 25'000, "GameDownload25" }, { 50'000, "GameDownload50" },
        { 75'000, "GameDownload75" } };
    auto const started = std::chrono::steady_clock::now();
    std::thread job([&] {
        for (int i = 1; i <= burst; ++i) {
            ASSERT_TRUE(window.desktop->emit("launcher://progress",
                json::to_json_text(ordered_json {
                    { "phase", "downloading" }, { "progress", i / 1000.0 }, { "completedBytes", i } })));
            if (auto const goal = goals.find(i); goal != goals.end()) {
                ASSERT_TRUE(window.desktop->emit(
                    "analytics://goal", json::to_json_text(ordered_json { { "goal", goal->second } })));
            }
        }
        ASSERT_TRUE(window.desktop->emit("game://exited", json::JsonText::null()));
    });
    // What the page got, shortened to the progress's count of bytes or the goal.
    auto const events = window.probe(R"(window.probe.events.some(([name]) => name === "game://exited")
        ? window.probe.events.map(([name, payload]) => [name, payload?.completedBytes ?? payload?.goal ?? null])
        : null)");
    auto const took = std::chrono::steady_clock::now() - started;
    job.join();
    ASSERT_TRUE(events.is_array());

    std::vector<std::string> goals_seen;
    int progress_seen = 0;
    int newest = 0;
    for (auto const& [name, value] : events.get<std::vector<std::pair<std::string, ordered_json>>>()) {
        if (name == "launcher://progress") {
            ++progress_seen;
            // Each payload the page gets is newer than the one before, and
            // none passed a goal: those of a goal's side stay on its side.
            EXPECT_GT(value.get<int>(), newest);
            newest = value.get<int>();
            auto const goals_before
                = static_cast<std::size_t>(std::distance(goals.begin(), goals.lower_bound(newest)));
            EXPECT_EQ(goals_seen.size(), goals_before) << "progress " << newest << " out of its place";
        } else if (name == "analytics://goal") {
            auto const goal = std::next(goals.begin(), static_cast<long>(goals_seen.size()));
            EXPECT_EQ(value, goal->second);
            EXPECT_EQ(newest, goal->first) << "the progress just before " << goal->second;
            goals_seen.push_back(value.get<std::string>());
        }
    }
    EXPECT_EQ(goals_seen.size(), goals.size());
    EXPECT_EQ(events.back(), ordered_json::array({ "game://exited", nullptr }));
    EXPECT_EQ(newest, burst) << "the newest progress is the last one the page got";
    // At most one delivery a frame: the page took progress at its own pace,
    // not once for each event.
    auto const frames = std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 16;
    EXPECT_LE(progress_seen, frames + 8) << "in " << frames << " frames";
}

// The last steps of an update take a few milliseconds each and all come
// before the command's answer: each reaches the page in a script of its own,
// so the page draws it, and the answer only after them.
TEST_F(BridgePage, the_steps_before_an_answer_reach_the_page_one_script_each_and_the_answer_after_them)
{
    TestWindow window(home.root() / "webview");
    ASSERT_TRUE(window.probe().is_object()) << window.uri();
    // Each event the page gets, with the number of the script it came in: a
    // script's calls run before the microtasks it queues.
    ASSERT_TRUE(window.evaluate(R"((() => {
        const got = window.got = [];
        let script = 0;
        let open = false;
        window.__TERVAK__.emit = (name, payload) => {
            if (!open) {
                open = true;
                ++script;
                queueMicrotask(() => { open = false; });
            }
            got.push([script, payload.activity, payload.completedBytes ?? null]);
        };
        return true;
    })())"));

    using enum game::ProgressActivity;
    auto const step = [&](game::ProgressStage stage, game::ProgressActivity activity, std::uint64_t done) {
        ASSERT_TRUE(window.desktop->emit(game::progress_event,
            *game::progress_payload_json({ .phase = "patching",
                .message = "step",
                .workflow = game::ProgressWorkflow::update,
                .stage = stage,
                .activity = activity,
                .completed_bytes = done })));
    };
    for (game::ProgressActivity const activity : { applying_update, verifying_game_files })
        for (std::uint64_t done = 1; done <= 50; ++done)
            step(game::ProgressStage::files, activity, done);
    step(game::ProgressStage::finalize, finalizing, 0);
    step(game::ProgressStage::finalize, installing_components, 0);
    // The page asks while all of them wait.
    ASSERT_TRUE(window.evaluate(R"((() => {
        window.webkit.messageHandlers.tervak.postMessage({ kind: "invoke", name: "get_launcher_state", args: {} })
            .then(() => window.got.push(["answer"]));
        return true;
    })())"));
    auto const got
        = window.probe(R"(window.got.some(([script]) => script === "answer") ? window.got : null)");

    EXPECT_EQ(got,
        ordered_json::parse(
            R"([[1, "applying_update", 50], [2, "verifying_game_files", 50], [3, "finalizing", 0],
            [4, "installing_components", 0], ["answer"]])"));
}

TEST_F(BridgePage, foreign_content_has_no_bridge_and_navigation_away_is_refused)
{
    test::TemporaryFolder site;
    std::ofstream(site.path() / "foreign.html") << R"(<!doctype html><script>
const result = { webkit: typeof window.webkit, parent: "blocked" };
try {
  parent.document.dispatchEvent(new CustomEvent("tervak:call",
    { detail: JSON.stringify({ id: 1, envelope: { kind: "invoke", name: "confirm_uninstall", args: {} } }) }));
  result.parent = "reached";
} catch (error) {}
parent.postMessage(JSON.stringify(result), "*");
</script>)";
    std::ofstream(site.path() / "elsewhere.html") << "<!doctype html><title>elsewhere</title>";
    auto server = test::CdnServer::start(site.path());
    ASSERT_TRUE(server) << server.error();

    TestWindow window(home.root() / "webview");
    // The test server's certificate comes from the tests' own authority.
    webkit_website_data_manager_set_tls_errors_policy(
        webkit_web_context_get_website_data_manager(webkit_web_view_get_context(window.desktop->web_view())),
        WEBKIT_TLS_ERRORS_POLICY_IGNORE);
    window.load("tervak-app://localhost/frame.html?foreign=" + (*server)->url("/foreign.html"));
    auto const probe = window.probe();
    EXPECT_EQ(nlohmann::json(probe),
        nlohmann::json::parse(R"({"frame":{"webkit":"undefined","parent":"blocked"}})"));

    // The window's own document never leaves the application's origin.
    (void)window.evaluate("location.href = " + ordered_json((*server)->http_url("/elsewhere.html")).dump());
    ASSERT_TRUE(spin_until([&] { return !(*server)->requests_for("/elsewhere.html").empty(); }));
    // The refusal comes with the answer; give a load that got through the
    // time to show.
    spin_until([] { return false; }, 500ms);
    EXPECT_TRUE(window.uri().starts_with("tervak-app://localhost/frame.html")) << window.uri();
    EXPECT_EQ(window.evaluate("document.title === 'elsewhere'"), "false");
}

TEST_F(BridgePage, only_the_players_own_click_on_a_link_of_the_page_itself_reaches_the_opener)
{
    RecordingBrowser browser(home);
    TestWindow window(home.root() / "webview");
    window.load("tervak-app://localhost/links.html");
    auto const where = window.probe();
    ASSERT_TRUE(where.is_object()) << window.uri();

    // The page's script has clicked every link by now (links.js): none of
    // those clicks goes anywhere. Nor does the player's own click on the
    // frame's link.
    window.click_at(where["frame"]["x"].get<int>(), where["frame"]["y"].get<int>());
    // The player's click on the page's own link opens it; the refused ones,
    // had they gone through, would have been handed over before it.
    window.click_at(where["top"]["x"].get<int>(), where["top"]["y"].get<int>());
    ASSERT_TRUE(spin_until([&] { return !browser.opened().empty(); })) << window.uri();
    spin_until([] { return false; }, 500ms);
    EXPECT_EQ(browser.opened(), std::vector<std::string> { "https://links.example/top" });
    EXPECT_EQ(window.uri(), "tervak-app://localhost/links.html");
}

TEST_F(BridgePage, local_storage_survives_a_restart)
{
    auto const data = home.root() / "webview";
    {
        TestWindow first(data);
        first.load("tervak-app://localhost/storage.html?write=kept-value");
        EXPECT_EQ(first.probe()["kept"], "kept-value");
    }
    spin_until([] { return false; }, 1s);
    TestWindow second(data);
    second.load("tervak-app://localhost/storage.html");
    EXPECT_EQ(second.probe()["kept"], "kept-value");
}

// The launcher program itself, started from a folder of its own whose data
// folder is "launcher" beside it, with the user folders in a temporary home.
struct LauncherWindow : testing::Test {
    void SetUp() override { std::filesystem::copy_file(TERVAK_LAUNCHER_PROGRAM, home.executable()); }
    void TearDown() override
    {
        if (pid > 0)
            test::stop_program(pid);
    }

    void start(std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.begin(), home.executable().string());
        pid = test::start_program(arguments, home.root() / "launcher.log");
    }

    std::string output() const
    {
        std::ifstream input(home.root() / "launcher.log");
        return { std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>() };
    }

    // A tool's standard output, or empty when it fails.
    std::string tool(std::vector<std::string> arguments) const
    {
        auto const captured = home.root() / "tool.out";
        std::filesystem::remove(captured);
        if (test::run_program(arguments, captured) != 0)
            return {};
        std::ifstream input(captured);
        return { std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>() };
    }

    // The launcher's window named "Орвилия", visible ones only or any.
    std::string find_window(bool visible_only) const
    {
        std::vector<std::string> arguments { "/usr/bin/xdotool", "search" };
        if (visible_only)
            arguments.push_back("--onlyvisible");
        arguments.insert(arguments.end(), { "--name", "^Орвилия$" });
        auto found = tool(arguments);
        return found.substr(0, found.find('\n'));
    }

    std::pair<int, int> size_of(std::string const& window) const
    {
        std::istringstream lines(tool({ "/usr/bin/xdotool", "getwindowgeometry", "--shell", window }));
        int width = 0;
        int height = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("WIDTH="))
                width = std::stoi(line.substr(6));
            if (line.starts_with("HEIGHT="))
                height = std::stoi(line.substr(7));
        }
        return { width, height };
    }

    // The window's state as the window manager keeps it in WM_STATE:
    // "Normal", "Iconic", or empty once the window is withdrawn (hidden).
    std::string window_state(std::string const& window) const
    {
        if (window.empty())
            return {};
        auto const text = tool({ "/usr/bin/xprop", "-id", window, "WM_STATE" });
        std::string_view const label = "window state: ";
        auto const at = text.find(label);
        if (at == std::string::npos)
            return {};
        auto const state = text.substr(at + label.size());
        auto const kept = state.substr(0, state.find('\n'));
        return kept == "Withdrawn" ? std::string() : kept;
    }

    std::string wait_for_window() const
    {
        std::string window;
        test::wait_until([&] { return !(window = find_window(true)).empty(); });
        return window;
    }

    test::TemporaryLauncherHome home;
    std::filesystem::path data_dir = home.data_dir();
    pid_t pid = -1;
};

TEST_F(LauncherWindow, is_mapped_at_its_size_with_its_title_and_holds_its_minimum)
{
    start();
    auto const window = wait_for_window();
    ASSERT_FALSE(window.empty()) << output();
    EXPECT_EQ(tool({ "/usr/bin/xdotool", "getwindowname", window }), "Орвилия\n");
    EXPECT_EQ(size_of(window), std::make_pair(1500, 900));

    (void)tool({ "/usr/bin/xdotool", "windowsize", "--sync", window, "800", "500" });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(size_of(window), std::make_pair(1500, 900));
    (void)tool({ "/usr/bin/xdotool", "windowsize", "--sync", window, "1600", "1000" });
    EXPECT_TRUE(test::wait_until([&] { return size_of(window) == std::make_pair(1600, 1000); }));

    // The window asks the window manager for moving, resizing, minimising and
    // closing, and for no maximising (Motif functions 0x2e, without 0x10).
    auto const hints = tool({ "/usr/bin/xprop", "-id", window, "_MOTIF_WM_HINTS" });
    EXPECT_NE(hints.find("= 0x3, 0x2e, 0x0,"), std::string::npos) << hints;
    EXPECT_TRUE(test::program_running(pid));
}

TEST_F(LauncherWindow, autostart_without_a_session_bus_maps_the_window_minimised_with_the_process_alive)
{
    // No bus, so no tray host and no icon: the window stays where the
    // player finds it, in the task list.
    home.environment().set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.root() / "no-bus").string());
    start({ "--autostart" });
    std::string created;
    ASSERT_TRUE(test::wait_until([&] { return window_state(created = find_window(false)) == "Iconic"; }))
        << window_state(created) << output();
    EXPECT_TRUE(find_window(true).empty());
    EXPECT_TRUE(test::program_running(pid)) << output();
}

TEST_F(LauncherWindow, web_view_data_lands_in_the_data_folder_once_a_state_file_exists)
{
    // The first start queues its installer goal in a new state file before
    // the window exists, so even its web view keeps its data in the data
    // folder, never in the per-user default.
    start();
    ASSERT_FALSE(wait_for_window().empty()) << output();
    EXPECT_TRUE(std::filesystem::is_regular_file(data_dir / "state.json"));
    EXPECT_TRUE(std::filesystem::is_directory(data_dir / "webview"));
    EXPECT_FALSE(std::filesystem::exists(home.data_home() / "ru.tervak.launcher"));
}

TEST_F(LauncherWindow, an_unwritable_data_folder_fails_the_start)
{
    std::filesystem::create_directories(data_dir);
    std::ofstream(data_dir / "state.json") << "{}";
    std::filesystem::permissions(
        data_dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // A privileged user writes through the mode: a file where the folder
    // belongs holds it back just the same.
    if (::geteuid() == 0)
        std::ofstream(data_dir / "webview") << "";
    int const status = test::run_program({ home.executable().string() }, home.root() / "launcher.log");
    std::filesystem::permissions(data_dir, std::filesystem::perms::owner_all);
    EXPECT_EQ(status, 101);
    EXPECT_TRUE(output().starts_with("failed to run Tervak launcher: Unable to create web view data folder"))
        << output();
}

TEST_F(LauncherWindow, a_state_file_that_cannot_be_read_ends_the_start_with_its_text)
{
    struct Case {
        char const* name;
        std::function<void(std::filesystem::path const&)> place;
        std::string said;
    };
    Case const cases[] = {
        { "not JSON", [](auto const& path) { std::ofstream(path) << "{"; },
            "failed to run Tervak launcher: Некорректный state.json: " },
        // A FIFO would hold the start's read, and with it the launcher's
        // channel, until some writer came.
        { "a FIFO", [](auto const& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
            "failed to run Tervak launcher: Не удалось прочитать state.json: Invalid argument (os error "
            "22)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(data_dir);
        std::filesystem::remove(data_dir / "state.json");
        std::filesystem::remove(home.root() / "launcher.log");
        c.place(data_dir / "state.json");
        start();
        // It ends before its window: well within a minute even sanitized on a loaded machine.
        int const status = test::wait_for_exit(pid, 60s);
        if (status == -1)
            test::stop_program(pid);
        pid = -1;
        EXPECT_EQ(status, 101) << output();
        EXPECT_TRUE(output().starts_with(c.said)) << output();
    }
}

// A runtime folder open to all, as a stand-in in /tmp may be, in which
// another user made "tervak" first: the launcher passes it over, as it does
// an unset one, and keeps its private folder in the cache folder.
TEST_F(LauncherWindow, a_runtime_folder_with_another_users_tervak_in_it_is_passed_over)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    auto const runtime = home.root() / "shared-runtime";
    std::filesystem::create_directories(runtime);
    ASSERT_EQ(::chmod(home.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(runtime.c_str(), 01777), 0);
    ASSERT_EQ(
        test::run_program({ "/usr/bin/setpriv", "--reuid=4321", "--regid=4321", "--clear-groups", "/bin/sh",
                              "-c", "mkdir \"$0\" && chmod 0777 \"$0\"", (runtime / "tervak").string() },
            home.root() / "setpriv.log"),
        0);
    home.environment().set("XDG_RUNTIME_DIR", runtime.string());

    start();
    EXPECT_FALSE(wait_for_window().empty()) << output();
    EXPECT_TRUE(test::program_running(pid)) << output();
    EXPECT_TRUE(std::filesystem::is_directory(home.cache_home() / "tervak"));
}

TEST_F(LauncherWindow, a_program_that_trickles_into_its_channel_holds_up_no_second_start)
{
    start();
    ASSERT_FALSE(wait_for_window().empty()) << output();
    // A program of the player's that connects and sends a byte every 4 s,
    // never finishing a message.
    test::ChannelHolder holder(home.runtime_dir() / "tervak" / "ru.tervak.launcher.sock", 4s);
    ASSERT_TRUE(holder.connected());
    ASSERT_TRUE(test::wait_until([&] { return holder.all_read(); }));

    // Held up by the holder, a second start ends with 101 once its two tries
    // went unanswered; its status tells, and the bound only keeps a fault
    // from hanging the test.
    auto const second_log = home.root() / "second.log";
    auto const second = test::start_program({ home.executable().string(), "--autostart" }, second_log);
    int const status = test::wait_for_exit(second, 60s);
    test::stop_program(second);
    EXPECT_EQ(status, 0) << std::ifstream(second_log).rdbuf();
    EXPECT_TRUE(test::wait_until([&] { return holder.let_go(); }));
    EXPECT_TRUE(test::program_running(pid));
}

TEST_F(LauncherWindow, starts_and_takes_a_second_start_with_its_channel_deeper_than_a_socket_address)
{
    // Without a runtime folder (su, some ssh sessions) the channel lives in
    // the cache folder, here one whose path alone is longer than the 108
    // bytes of a socket address.
    home.environment().unset("XDG_RUNTIME_DIR");
    auto cache = home.root() / "cache-";
    cache += std::string(150 - cache.native().size(), 'c');
    ASSERT_EQ(cache.native().size(), 150u);
    home.environment().set("XDG_CACHE_HOME", cache.string());

    start();
    auto const window = wait_for_window();
    ASSERT_FALSE(window.empty()) << output();
    EXPECT_TRUE(std::filesystem::is_socket(cache / "tervak" / "ru.tervak.launcher.sock"));
    auto const second_log = home.root() / "second.log";
    EXPECT_EQ(test::run_program({ home.executable().string(), "--autostart" }, second_log), 0)
        << std::ifstream(second_log).rdbuf();
    EXPECT_EQ(tool({ "/usr/bin/xdotool", "search", "--name", "^Орвилия$" }), window + "\n");
    EXPECT_TRUE(test::program_running(pid));
}

// Starts `arguments` under strace. LeakSanitizer cannot look at a traced
// process, so a sanitized launcher that runs traced is told not to; the
// processes started later are not.
pid_t start_traced(
    test::TemporaryLauncherHome& home, std::vector<std::string> arguments, std::filesystem::path const& log)
{
    char const* const options = std::getenv("ASAN_OPTIONS");
    std::optional<std::string> const kept = options ? std::optional<std::string>(options) : std::nullopt;
    home.environment().set("ASAN_OPTIONS", (kept ? *kept + ":" : std::string()) + "detect_leaks=0");
    arguments.insert(arguments.begin(), { "/usr/bin/strace", "-f", "-qq", "-o", "/dev/null" });
    auto const traced = test::start_program(arguments, log);
    if (kept)
        home.environment().set("ASAN_OPTIONS", *kept);
    else
        home.environment().unset("ASAN_OPTIONS");
    return traced;
}

// A later start hands over to the running launcher and ends, which runs on.
void expect_a_later_start_to_hand_over(LauncherWindow const& running, std::vector<std::string> arguments = {})
{
    auto const log = running.home.root() / "later.log";
    arguments.insert(arguments.begin(), running.home.executable().string());
    auto const later = test::start_program(arguments, log);
    int const status = test::wait_for_exit(later, 30s);
    test::stop_program(later);
    EXPECT_EQ(status, 0) << test::read_whole_file(log);
    EXPECT_TRUE(test::program_running(running.pid)) << running.output();
}

TEST_F(
    LauncherWindow, a_file_that_only_bears_the_backups_name_is_left_alone_and_the_launcher_keeps_its_channel)
{
    namespace fs = std::filesystem;
    auto const previous = home.exe_dir() / "Tervak.exe.previous";
    struct Case {
        char const* name;
        std::string bytes;
    };
    Case const cases[] = {
        { "a text file saved by a browser", "<!doctype html><title>Tervak.exe</title>\n" },
        { "a script", "#!/bin/sh\nexit 0\n" },
        { "another program", test::read_whole_file("/bin/sleep") },
    };
    auto const launcher = platform::file_identity(home.executable()).value();
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.name);
        fs::remove(previous);
        test::write_fixture_file(home.exe_dir(), previous.filename().string(), entry.bytes);
        fs::permissions(previous, static_cast<fs::perms>(0755));

        start({ "--autostart" });
        ASSERT_TRUE(test::wait_until([&] { return !find_window(false).empty(); }, 30s)) << output();
        EXPECT_EQ(platform::file_identity(home.executable()).value(), launcher);
        EXPECT_EQ(test::read_whole_file(previous), entry.bytes);
        EXPECT_FALSE(fs::exists(home.exe_dir() / "Tervak.exe.failed-update"));
        expect_a_later_start_to_hand_over(*this, { "--autostart" });
        test::stop_program(std::exchange(pid, -1));
    }
}

TEST_F(LauncherWindow,
    a_cut_off_update_whose_previous_launcher_cannot_start_leaves_one_launcher_with_its_channel)
{
    namespace fs = std::filesystem;
    // The update was cut off once the new launcher had the name and before it
    // confirmed; the previous launcher, a launcher program all the same, is
    // one the system refuses to run.
    auto const previous = home.exe_dir() / "Tervak.exe.previous";
    fs::copy_file(TERVAK_LAUNCHER_PROGRAM, previous);
    fs::permissions(previous, static_cast<fs::perms>(0644));
    fs::create_directories(data_dir);
    self_management::UpdateRecord const update { .target = home.executable(),
        .backup = previous,
        .confirmation = data_dir / "update-confirmed-4242.marker",
        .previous_launcher = platform::file_identity(previous).value(),
        .new_launcher = platform::file_identity(home.executable()).value() };
    ASSERT_TRUE(self_management::write_update_record(update, platform::system_file_system()));

    start();
    auto const window = wait_for_window();
    ASSERT_FALSE(window.empty()) << output();
    EXPECT_NE(output().find("Interrupted launcher update: unable to start the previous launcher"),
        std::string::npos)
        << output();
    EXPECT_EQ(platform::file_identity(home.executable()).value(), update.new_launcher);
    EXPECT_EQ(platform::file_identity(previous).value(), update.previous_launcher);
    EXPECT_FALSE(fs::exists(home.exe_dir() / "Tervak.exe.failed-update"));
    EXPECT_FALSE(fs::exists(data_dir / self_management::update_record_name));

    expect_a_later_start_to_hand_over(*this);
    EXPECT_EQ(tool({ "/usr/bin/xdotool", "search", "--name", "^Орвилия$" }), window + "\n");
}

TEST_F(LauncherWindow, a_start_made_during_a_hand_over_reaches_the_launcher_that_stays)
{
    namespace fs = std::filesystem;
    if (!fs::exists("/usr/bin/strace"))
        GTEST_SKIP() << "strace is not installed";
    // An older launcher registered elsewhere (its file carries no version),
    // which the first start brings up to itself and hands over to.
    auto const install_dir = home.root() / "Games" / "Tervak";
    auto const installed = install_dir / "Tervak.exe";
    fs::create_directories(install_dir);
    fs::copy_file("/bin/true", installed);
    auto& registry = platform::current_user_registry();
    std::string const key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TervakLauncher";
    ASSERT_TRUE(registry.write_value(key, "InstallLocation", install_dir.string()));
    ASSERT_TRUE(registry.write_value(key, "DisplayVersion", std::string("2.8.1")));

    // The hand-over's flush of the install folder, right after the copy is
    // renamed into place, takes 4 s (strace's path filter knows a rename by
    // its first path only, the copy's temporary name), and the installed
    // copy, once started, stands still for 3 s: the start made meanwhile
    // comes before the installed copy can take the channel.
    auto const first_log = home.root() / "first.log";
    auto const first = start_traced(home,
        { "-P", install_dir.string(), "-P", installed.string(), "-e", "inject=fsync:delay_enter=4000000",
            "-e", "inject=execve:delay_exit=3000000", home.executable().string() },
        first_log);
    auto const copying = [&] {
        for (auto const& entry : fs::directory_iterator(install_dir))
            if (entry.path().extension() == ".part")
                return true;
        return false;
    };
    EXPECT_TRUE(test::wait_until(copying, 60s)) << test::read_whole_file(first_log);
    start({ "--uninstall" });

    // The first launcher keeps the channel until the installed copy has it:
    // the start with "--uninstall" reaches the installed copy, which is the
    // one launcher that stays and shows its window.
    EXPECT_EQ(test::wait_for_exit(std::exchange(pid, -1), 60s), 0) << output();
    auto const window = wait_for_window();
    ASSERT_FALSE(window.empty()) << test::read_whole_file(first_log);
    EXPECT_EQ(fs::file_size(installed), fs::file_size(TERVAK_LAUNCHER_PROGRAM)) << "no hand-over took place";
    auto const owner = tool({ "/usr/bin/xdotool", "getwindowpid", window });
    ASSERT_FALSE(owner.empty());
    auto const staying = std::stoi(owner);
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(staying) + "/exe"), fs::canonical(installed));
    auto const later_log = home.root() / "later.log";
    auto const later = test::start_program({ home.executable().string(), "--autostart" }, later_log);
    EXPECT_EQ(test::wait_for_exit(later, 30s), 0) << test::read_whole_file(later_log);
    test::stop_program(later);
    // The traced run ends with the installed copy, which strace follows, and
    // answers the first launcher's status.
    ::kill(staying, SIGTERM);
    int const status = test::wait_for_exit(first, 60s);
    test::stop_program(first);
    EXPECT_EQ(status, 0) << test::read_whole_file(first_log);
}

TEST_F(LauncherWindow, a_start_made_during_a_set_up_that_fails_runs_in_its_place)
{
    namespace fs = std::filesystem;
    if (!fs::exists("/usr/bin/strace"))
        GTEST_SKIP() << "strace is not installed";
    // A state file that cannot be read ends the first start's set-up, whose
    // opening of it takes 4 s.
    auto const state = data_dir / "state.json";
    fs::create_directories(data_dir);
    std::ofstream(state) << "{broken";
    auto const first_log = home.root() / "first.log";
    auto const first = start_traced(home,
        { "-P", state.string(), "-e", "inject=openat:delay_enter=4000000", home.executable().string() },
        first_log);
    auto const socket = home.runtime_dir() / "tervak" / "ru.tervak.launcher.sock";
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(socket); }, 60s))
        << test::read_whole_file(first_log);
    auto const later_log = home.root() / "later.log";
    auto const later = test::start_program({ home.executable().string(), "--uninstall" }, later_log);

    int const first_status = test::wait_for_exit(first, 60s);
    test::stop_program(first);
    EXPECT_EQ(first_status, 101) << test::read_whole_file(first_log);
    // Not taken by a launcher that then failed: the later start ran its own
    // set-up, which the same state file ends.
    int const later_status = test::wait_for_exit(later, 60s);
    test::stop_program(later);
    EXPECT_EQ(later_status, 101) << test::read_whole_file(later_log);
    EXPECT_TRUE(test::read_whole_file(later_log).starts_with(
        "failed to run Tervak launcher: Некорректный state.json"))
        << test::read_whole_file(later_log);
}

// The launcher with a session bus of its own, where its tray icon lives; no
// tray host runs there until a test starts the project's own.
struct LauncherOnSessionBus : LauncherWindow {
    void SetUp() override
    {
        LauncherWindow::SetUp();
        auto const socket = home.root() / "bus";
        bus = test::start_program({ "/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                                      "--address=unix:path=" + socket.string() },
            home.root() / "bus.log");
        ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(socket); }));
        home.environment().set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket.string());
        // No accessibility bus: the bus would start one for the window.
        home.environment().set("NO_AT_BRIDGE", "1");
    }
    void TearDown() override
    {
        LauncherWindow::TearDown();
        stop_tray_host();
        test::stop_program(bus);
    }

    // The project's own tray host, once it owns the watcher's name.
    void start_tray_host()
    {
        std::filesystem::remove(home.root() / "tray-host.log");
        tray_host = test::start_program({ TERVAK_TRAY_HOST_PROGRAM }, home.root() / "tray-host.log");
        ASSERT_TRUE(test::wait_until([&] { return tray_host_said("watching"); }))
            << test::read_whole_file(home.root() / "tray-host.log");
    }
    void stop_tray_host()
    {
        if (tray_host > 0)
            test::stop_program(std::exchange(tray_host, -1));
    }
    bool tray_host_said(std::string const& line) const
    {
        std::ifstream log(home.root() / "tray-host.log");
        for (std::string said; std::getline(log, said);) {
            if (said == line)
                return true;
        }
        return false;
    }
    // The launcher's icon has reached the host, which then draws it.
    bool icon_registered() const
    {
        return tray_host_said("registered org.kde.StatusNotifierItem-" + std::to_string(pid) + "-1");
    }

    // A call to the launcher's tray objects; its reply, or empty on failure.
    std::string tray_call(
        std::string const& path, std::string const& method, std::vector<std::string> arguments = {})
    {
        std::vector<std::string> call { "/usr/bin/gdbus", "call", "--session", "--dest",
            "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-1", "--object-path", path, "--method",
            method, "--" };
        call.insert(call.end(), arguments.begin(), arguments.end());
        return tool(call);
    }

    bool shown() const
    {
        auto const window = find_window(true);
        return !window.empty() && window_state(window) == "Normal";
    }
    // Out of sight and out of the task list, with only the tray icon to
    // bring it back.
    bool hidden_and_alive() const
    {
        auto const window = find_window(false);
        return find_window(true).empty() && !window.empty() && window_state(window).empty();
    }
    // In the task list as an icon, where the player restores it.
    bool minimised(std::string const& window) const
    {
        return find_window(true).empty() && window_state(window) == "Iconic";
    }
    void close_window(std::string const& window) const
    {
        // The window manager's close key sends the window its close request.
        (void)tool({ "/usr/bin/xdotool", "windowactivate", "--sync", window });
        (void)tool({ "/usr/bin/xdotool", "key", "--clearmodifiers", "alt+F4" });
    }
    void write_state(std::string const& text) const { std::ofstream(data_dir / "state.json") << text; }

    pid_t bus = -1;
    pid_t tray_host = -1;
};

// ... and with the project's own tray host on that bus, which draws the icon.
struct LauncherInTray : LauncherOnSessionBus {
    void SetUp() override
    {
        LauncherOnSessionBus::SetUp();
        start_tray_host();
    }
};

TEST_F(LauncherInTray, autostart_keeps_it_hidden_in_the_tray_with_the_process_alive)
{
    start({ "--autostart" });
    ASSERT_TRUE(test::wait_until([&] { return icon_registered(); })) << output();
    ASSERT_TRUE(test::wait_until([&] { return !find_window(false).empty(); })) << output();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(hidden_and_alive()) << window_state(find_window(false));
    EXPECT_TRUE(test::program_running(pid)) << output();
}

TEST_F(
    LauncherOnSessionBus, closing_minimises_the_window_where_no_tray_host_runs_and_a_second_start_restores_it)
{
    start();
    auto const window = wait_for_window();
    ASSERT_FALSE(window.empty()) << output();
    // The icon is on the bus, with no host to draw it.
    ASSERT_TRUE(test::wait_until([&] {
        return !tray_call("/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
            { "org.kde.StatusNotifierItem", "Id" })
                    .empty();
    })) << output();

    close_window(window);
    ASSERT_TRUE(test::wait_until([&] { return minimised(window); })) << window_state(window) << output();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(minimised(window)) << window_state(window);
    EXPECT_TRUE(test::program_running(pid)) << output();

    // A second start shows and focuses it, as it does a hidden one.
    EXPECT_EQ(test::run_program({ home.executable().string() }, home.root() / "second.log"), 0);
    EXPECT_TRUE(test::wait_until([&] { return shown(); })) << window_state(window) << output();
}

TEST_F(LauncherOnSessionBus,
    an_autostart_maps_its_window_minimised_until_a_tray_host_appears_and_then_hides_to_the_icon)
{
    start({ "--autostart" });
    std::string window;
    ASSERT_TRUE(test::wait_until([&] { return minimised(window = find_window(false)); }))
        << window_state(window) << output();

    // A panel that comes after the launcher, as at login.
    start_tray_host();
    ASSERT_TRUE(test::wait_until([&] { return icon_registered(); })) << output();
    ASSERT_TRUE(test::wait_until([&] { return hidden_and_alive(); })) << window_state(window) << output();
    // A second start, which only shows and focuses it, maps it as a window,
    // not as the icon it was before it hid: a window manager that refuses
    // the focus would leave it minimised.
    EXPECT_EQ(test::run_program({ home.executable().string() }, home.root() / "second.log"), 0);
    ASSERT_TRUE(test::wait_until([&] { return shown(); })) << window_state(window) << output();
    auto const hints = tool({ "/usr/bin/xprop", "-id", window, "WM_HINTS" });
    EXPECT_NE(hints.find("Initial state is Normal State."), std::string::npos) << hints;

    // The panel goes: a close minimises again.
    stop_tray_host();
    close_window(window);
    ASSERT_TRUE(test::wait_until([&] { return minimised(window); })) << window_state(window) << output();

    // Once the player has restored it from the task list, a panel that comes
    // leaves it in sight.
    (void)tool({ "/usr/bin/xdotool", "windowactivate", "--sync", window });
    ASSERT_TRUE(test::wait_until([&] { return shown(); })) << window_state(window) << output();
    start_tray_host();
    ASSERT_TRUE(test::wait_until([&] { return icon_registered(); })) << output();
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(shown()) << window_state(window);
    EXPECT_TRUE(test::program_running(pid)) << output();
}

TEST_F(LauncherInTray, closing_hides_to_the_tray_whose_click_brings_it_back_and_whose_quit_ends_with_0)
{
    start();
    auto const window = wait_for_window();
    ASSERT_FALSE(window.empty()) << output();
    std::string tooltip;
    ASSERT_TRUE(test::wait_until([&] {
        tooltip = tray_call("/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
            { "org.kde.StatusNotifierItem", "ToolTip" });
        return !tooltip.empty();
    })) << output();
    EXPECT_NE(tooltip.find("'Орвилия'"), std::string::npos) << tooltip;
    auto const menu = tray_call("/MenuBar", "com.canonical.dbusmenu.GetLayout", { "0", "-1", "[]" });
    EXPECT_NE(menu.find("'label': <'Закрыть'>"), std::string::npos) << menu;

    ASSERT_TRUE(test::wait_until([&] { return icon_registered(); })) << output();
    close_window(window);
    ASSERT_TRUE(test::wait_until([&] { return hidden_and_alive(); })) << output();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(hidden_and_alive()) << window_state(window);
    EXPECT_TRUE(test::program_running(pid));

    (void)tray_call("/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", { "0", "0" });
    ASSERT_TRUE(test::wait_until([&] { return shown(); })) << output();

    (void)tray_call("/MenuBar", "com.canonical.dbusmenu.Event", { "1", "clicked", "<int32 0>", "0" });
    EXPECT_EQ(test::wait_for_exit(std::exchange(pid, -1), 60s), 0) << output();
}

TEST_F(LauncherInTray, a_second_start_hands_over_before_its_hook_and_the_exit_action_ends_with_0)
{
    start();
    auto const window = wait_for_window();
    ASSERT_FALSE(window.empty()) << output();

    EXPECT_EQ(test::run_program({ home.executable().string(), "--uninstall", "--uninstall", "--autostart" },
                  home.root() / "second.log"),
        0);
    // The second process never ran its own set-up: one goal, one window.
    std::ifstream state_file(data_dir / "state.json");
    auto const state = nlohmann::json::parse(state_file);
    EXPECT_EQ(state["pendingAnalyticsGoals"], nlohmann::json::array({ "LauncherInstallerOpened" }));
    EXPECT_EQ(tool({ "/usr/bin/xdotool", "search", "--name", "^Орвилия$" }), window + "\n");

    // An unreadable state hides, as the default does.
    write_state("{broken");
    close_window(window);
    ASSERT_TRUE(test::wait_until([&] { return hidden_and_alive(); })) << output();
    // A second start without arguments brings it back.
    EXPECT_EQ(test::run_program({ home.executable().string() }, home.root() / "second.log"), 0);
    ASSERT_TRUE(test::wait_until([&] { return shown(); })) << output();

    write_state(R"({"closeAction": "exit"})");
    close_window(window);
    EXPECT_EQ(test::wait_for_exit(std::exchange(pid, -1), 60s), 0) << output();
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "no display: run under tests/support/with-display\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
