#include "shell/bridge/page_bridge.h"

#include "app-config/page_grants.h"
#include "commands/launcher_settings.h"
#include "shell/gtk/glib_ui_queue.h"
#include "support/recording_desktop_shell.h"
#include "support/temporary_folder.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <thread>

namespace {

using namespace tervak;
using nlohmann::ordered_json;

// Answers "echo" with its arguments at once, "later" from a thread of its own
// after that thread has posted `events_before_answer` events to the UI
// queue; declines every other name.
class FakeDispatcher final : public shell::CommandDispatcher {
public:
    explicit FakeDispatcher(shell::UiQueue& ui, std::vector<std::string>& page)
        : m_ui(ui)
        , m_page(page)
    {
    }
    ~FakeDispatcher() override
    {
        for (auto& worker : m_workers)
            worker.join();
    }

    commands::DispatchOutcome dispatch(std::string name, ordered_json arguments,
        std::function<void(commands::CommandAnswer)> answer) override
    {
        names.push_back(name);
        if (name == "echo") {
            answer(arguments);
            return commands::DispatchOutcome::Handled;
        }
        if (name == "later") {
            m_workers.emplace_back([this, answer = std::move(answer)] {
                for (int index = 0; index < events_before_answer; ++index)
                    m_ui.post([this, index] { m_page.push_back("event " + std::to_string(index)); });
                answer(ordered_json("done"));
            });
            return commands::DispatchOutcome::Handled;
        }
        return commands::DispatchOutcome::Declined;
    }

    std::vector<std::string> names;
    int events_before_answer = 0;

private:
    shell::UiQueue& m_ui;
    std::vector<std::string>& m_page;
    std::vector<std::thread> m_workers;
};

shell::CallOrigin const own_page { .local = true, .window_label = "main" };

struct BridgeFixture : testing::Test {
    test::RecordingDesktopShell desktop;
    test::ManualUiQueue ui;
    std::vector<std::string> page;
    FakeDispatcher dispatcher { ui, page };
    shell::PageBridge bridge { { .commands = dispatcher,
        .window = desktop,
        .opener = desktop,
        .ui = ui,
        .grants = app_config::page_grants() } };

    // The reply envelope of one call, after the UI queue has run.
    ordered_json call(std::string const& message, shell::CallOrigin const& origin = own_page)
    {
        std::optional<std::string> reply;
        bridge.handle(message, origin, [&](std::string text) { reply = std::move(text); });
        EXPECT_FALSE(reply) << "a reply that did not wait for the UI queue";
        ui.run_all();
        EXPECT_TRUE(reply) << message;
        return reply ? ordered_json::parse(*reply) : ordered_json();
    }

    static std::string plugin(std::string const& name, ordered_json args = ordered_json::object())
    {
        return ordered_json { { "kind", "plugin" }, { "name", name }, { "args", std::move(args) } }.dump();
    }
};

TEST_F(BridgeFixture, application_commands_reach_the_dispatcher_with_their_arguments)
{
    auto const reply
        = call(R"({"kind":"invoke","name":"echo","args":{"installDir":"/g","createShortcut":true}})");
    EXPECT_EQ(reply.dump(), R"({"ok":true,"value":{"installDir":"/g","createShortcut":true}})");
    EXPECT_EQ(call(R"({"kind":"invoke","name":"nope","args":{}})").dump(),
        R"({"ok":false,"error":"command nope not found"})");
}

TEST_F(BridgeFixture, the_framework_calls_of_the_page_reach_its_window)
{
    for (auto const* name : { "plugin:window|minimize", "plugin:window|close", "plugin:window|start_dragging",
             "plugin:window|internal_toggle_maximize" })
        EXPECT_EQ(call(plugin(name)).dump(), R"({"ok":true,"value":null})") << name;
    EXPECT_EQ(desktop.calls(),
        (std::vector<std::string> { "minimize", "request_close", "start_dragging", "toggle_maximize" }));
    EXPECT_TRUE(dispatcher.names.empty());
}

TEST_F(BridgeFixture, ungranted_and_unused_framework_calls_are_refused_without_effect)
{
    EXPECT_EQ(call(plugin("plugin:window|set_focus")).dump(),
        R"({"ok":false,"error":"plugin:window|set_focus not allowed"})");
    EXPECT_EQ(call(plugin("plugin:opener|open_path", { { "path", "/etc" } })).dump(),
        R"({"ok":false,"error":"plugin:opener|open_path not allowed"})");
    EXPECT_EQ(call(plugin("plugin:path|join")).dump(),
        R"({"ok":false,"error":"plugin:path|join is not available"})");
    EXPECT_TRUE(desktop.calls().empty());
}

TEST_F(BridgeFixture, a_call_from_a_foreign_page_is_refused_whatever_it_names)
{
    shell::CallOrigin const foreign { .local = false, .window_label = "main" };
    for (auto const& message :
        { std::string(R"({"kind":"invoke","name":"echo","args":{}})"), plugin("plugin:window|minimize"),
            plugin("plugin:opener|open_url", { { "url", "https://x.org/" } }) }) {
        auto const reply = call(message, foreign);
        EXPECT_EQ(reply["error"], shell::foreign_page_refusal) << message;
    }
    EXPECT_TRUE(dispatcher.names.empty());
    EXPECT_TRUE(desktop.calls().empty());
}

TEST_F(BridgeFixture, malformed_envelopes_are_refused)
{
    for (auto const* message :
        { "", "[]", "null", "{", R"({"name":"echo","args":{}})", R"({"kind":"invoke","args":{}})",
            R"({"kind":"invoke","name":"","args":{}})", R"({"kind":"invoke","name":"echo","args":[]})",
            R"({"kind":"invoke","name":"plugin:window|minimize","args":{}})",
            R"({"kind":"plugin","name":"echo","args":{}})", R"({"kind":7,"name":"echo"})" }) {
        auto const reply = call(message);
        EXPECT_EQ(reply["ok"], false) << message;
        EXPECT_TRUE(reply["error"].get<std::string>().starts_with("malformed call")) << message;
    }
    EXPECT_TRUE(dispatcher.names.empty());
    EXPECT_TRUE(desktop.calls().empty());
}

TEST_F(BridgeFixture, open_url_hands_only_addresses_of_the_scope_to_the_opener)
{
    EXPECT_EQ(call(plugin("plugin:opener|open_url", { { "url", "https://tervak.ru/" } }))["ok"], true);
    EXPECT_EQ(call(plugin("plugin:opener|open_url", { { "url", "mailto:a@b.ru" } }))["ok"], true);
    EXPECT_EQ(call(plugin("plugin:opener|open_url", { { "url", "file:///etc/passwd" } }))["error"],
        "file:///etc/passwd is not allowed by the opener's scope");
    EXPECT_EQ(call(plugin("plugin:opener|open_url", { { "url", 5 } }))["ok"], false);
    EXPECT_EQ(desktop.calls(),
        (std::vector<std::string> { "open_url https://tervak.ru/", "open_url mailto:a@b.ru" }));
}

TEST_F(BridgeFixture, the_folder_dialog_starts_at_home_for_this_pc_and_answers_the_choice)
{
    test::TemporaryFolder home;
    test::ScopedEnvironment environment;
    environment.set("HOME", home.path().string());
    auto const options = [](std::string start) {
        return ordered_json { { "options",
            { { "directory", true }, { "multiple", false }, { "title", "Выберите папку игры" },
                { "defaultPath", start } } } };
    };
    desktop.folder_choice = "/games/Tervak";
    EXPECT_EQ(call(plugin("plugin:dialog|open", options(commands::this_pc_shell_name))).dump(),
        R"({"ok":true,"value":"/games/Tervak"})");
    desktop.folder_choice.reset();
    EXPECT_EQ(
        call(plugin("plugin:dialog|open", options("/srv/games"))).dump(), R"({"ok":true,"value":null})");
    EXPECT_EQ(call(plugin("plugin:dialog|open", { { "options", { { "directory", false } } } }))["ok"], false);
    EXPECT_EQ(call(plugin("plugin:dialog|open",
                  { { "options", { { "directory", true }, { "multiple", true } } } }))["ok"],
        false);
    EXPECT_EQ(desktop.calls(),
        (std::vector<std::string> { "choose_folder Выберите папку игры " + home.path().string(),
            "choose_folder Выберите папку игры /srv/games" }));
}

TEST(PageBridgeOrder, a_commands_answer_reaches_the_page_after_the_events_posted_before_it)
{
    shell::gtk::GlibUiQueue ui;
    test::RecordingDesktopShell desktop;
    std::vector<std::string> page;
    FakeDispatcher dispatcher(ui, page);
    dispatcher.events_before_answer = 500;
    shell::PageBridge bridge({ .commands = dispatcher,
        .window = desktop,
        .opener = desktop,
        .ui = ui,
        .grants = app_config::page_grants() });
    bool answered = false;
    bridge.handle(R"({"kind":"invoke","name":"later","args":{}})", own_page, [&](std::string reply) {
        page.push_back(reply);
        answered = true;
    });
    while (!answered)
        g_main_context_iteration(nullptr, TRUE);
    ASSERT_EQ(page.size(), 501U);
    for (int index = 0; index < 500; ++index)
        EXPECT_EQ(page[static_cast<std::size_t>(index)], "event " + std::to_string(index));
    EXPECT_EQ(page.back(), R"({"ok":true,"value":"done"})");
}

} // namespace
