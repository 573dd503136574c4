#pragma once

// The desktop of the command host: no window, and the page's events and the
// browser's addresses handed to one sink.

#include "account/account_context.h"
#include "game/application_shell.h"

#include <functional>
#include <string>
#include <string_view>

namespace tervak::tools {

// Takes an event's name and its payload. Called from any thread.
using EventSink = std::function<void(std::string_view event, json::JsonText const& payload)>;

// The event under which the host reports an address it would open in the browser.
inline constexpr std::string_view browser_open_event = "browser://open";

class HeadlessShell final : public game::ApplicationShell {
public:
    explicit HeadlessShell(EventSink sink);

    Result<void> emit(std::string_view event, json::JsonText payload) override;
    // Fails: there is no window "main".
    Result<void> request_main_window(game::WindowRequest request) override;

private:
    EventSink m_sink;
};

class SinkBrowser final : public account::BrowserOpener {
public:
    explicit SinkBrowser(EventSink sink);

    Result<void> open_url(std::string const& address) override;

private:
    EventSink m_sink;
};

class NoMainWindow final : public account::MainWindow {
public:
    bool exists() const override { return false; }
    // Both fail: there is no window "main".
    Result<void> show() override;
    Result<void> set_focus() override;
};

} // namespace tervak::tools
