#pragma once

#include "account/oauth_server.h"
#include "account/tracker_settings.h"
#include "base/result.h"
#include "core/background_tasks.h"
#include "core/event_emitter.h"
#include "net/http_client.h"

#include <chrono>
#include <string>

namespace tervak::account {

// The system's default handler for web addresses: the browser. Called from a
// background thread.
class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;

    // Fails with the desktop's error text.
    virtual Result<void> open_url(std::string const& address) = 0;
};

// The launcher's window "main", which exists only once start-up has made it.
// Called on the UI thread.
class MainWindow {
public:
    virtual ~MainWindow() = default;

    virtual bool exists() const = 0;
    // Both fail with the framework's error text.
    virtual Result<void> show() = 0;
    virtual Result<void> set_focus() = 0;
};

// How the sign-in completion asks the OAuth API for its result.
struct SignInSettings {
    // The servers of debug-QA mode and the fallback: the build's, unless a
    // test points them at its own server.
    OAuthServers servers = builtin_oauth_servers();
    net::HttpClientOptions client {};
    // The whole result request, so that a server that never answers cannot
    // hold a worker (and the page's polling) for ever.
    std::chrono::milliseconds result_timeout { std::chrono::seconds(30) };
};

// The application as the account layer sees it: where its events go, the
// browser and the window, and the runtime of its detached work. The shell
// makes one and keeps it until the end of the event loop, after everything
// that may still raise a goal; the objects it refers to must outlive it.
// Its members are safe to use from any thread, except the window.
struct AccountContext {
    core::EventEmitter& events;
    BrowserOpener& browser;
    MainWindow& window;
    SignInSettings sign_in {};
    TrackerSettings tracker = built_in_tracker_settings();
    // Last, so that it is destroyed first: its tasks use the members above.
    core::BackgroundTasks tasks {};
};

} // namespace tervak::account
