#pragma once

#include "base/result.h"
#include "core/event_emitter.h"

#include <string_view>

// The desktop framework as the game launch sees it: the main window "main",
// which it hides while the game runs and brings back afterwards, and the
// page, which it tells when the game has exited.
namespace tervak::game {

// Emitted to the page, without a payload, when a started game has ended.
inline constexpr std::string_view game_exited_event = "game://exited";

// `hide` puts the window away in the tray: the shell hides it where a tray
// host draws the icon that brings it back, and minimises it where none does.
enum class WindowRequest { hide, unminimize, show, set_focus };

// The application handle. Its events (the inherited `emit`) go to the page;
// its window requests go to the window "main". Both are handed over to the UI
// thread and never wait for it, so any thread may call them.
class ApplicationShell : public core::EventEmitter {
public:
    // Fails with the framework's text, also when there is no window "main".
    virtual Result<void> request_main_window(WindowRequest request) = 0;
};

} // namespace tervak::game
