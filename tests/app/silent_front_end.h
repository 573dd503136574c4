#pragma once

#include "app/application.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// A front end as the window is one, without a window: its own desktop, whose
// events go nowhere and whose window and browser refuse every request.
namespace tervak::test {

class SilentShell final : public game::ApplicationShell {
public:
    Result<void> emit(std::string_view, json::JsonText) override { return {}; }
    Result<void> request_main_window(game::WindowRequest) override { return failure("no window"); }
};

class NoBrowser final : public account::BrowserOpener {
public:
    Result<void> open_url(std::string const&) override { return failure("no browser"); }
};

class NoWindow final : public account::MainWindow {
public:
    bool exists() const override { return false; }
    Result<void> show() override { return failure("no window"); }
    Result<void> set_focus() override { return failure("no window"); }
};

struct FrontEnd {
    std::shared_ptr<SilentShell> shell = std::make_shared<SilentShell>();
    NoBrowser browser;
    NoWindow window;
    std::optional<int> exit_code;

    app::Desktop desktop()
    {
        return { .shell = shell, .browser = browser, .window = window, .request_exit = [this](int code) {
                    exit_code = code;
                } };
    }
};

} // namespace tervak::test
