#pragma once

#include "base/result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tervak::shell {

struct FolderDialogRequest {
    std::string title;
    // None: the dialog's own start folder.
    std::optional<std::filesystem::path> start_folder;
};

// The chosen folder, or none when the player cancelled.
using FolderChoice = std::function<void(std::optional<std::string> folder)>;

// What the page may ask of its own window besides commands. Called on the UI
// thread; each fails with the framework's text.
class PageServices {
public:
    virtual ~PageServices() = default;

    virtual Result<void> minimize() = 0;
    // A close request: the same path as the window manager's close button, so
    // the launcher's close handler decides what follows.
    virtual Result<void> request_close() = 0;
    // Moves the window with the pointer from the last primary button press.
    virtual Result<void> start_dragging() = 0;
    // The window is not maximizable, so this changes nothing but is no failure.
    virtual Result<void> toggle_maximize() = 0;
    // Opens the folder dialog; `choice` is called once, on the UI thread.
    virtual void choose_folder(FolderDialogRequest request, FolderChoice choice) = 0;
};

} // namespace tervak::shell
