// The launcher: one running instance per user, with its tray icon and the
// window "main" over the launcher's commands.

#include "app/startup.h"
#include "platform/inherited_handles.h"
#include "platform/windows_program.h"
#include "shell/gtk/gtk_launcher_framework.h"
#include "shell/gtk/web_view_drawing.h"

#include <cstdlib>
#include <iostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv)
{
    using namespace tervak;
    // First, before anything here opens a descriptor: only those that came
    // through the start are taken (a successor's single-instance channel).
    auto start_handles = platform::StartHandles::take();
    shell::gtk::choose_web_view_drawing();
    // Looked up once, at start: no later PATH decides what runs a Windows program.
    (void)platform::windows_program_runner();
    std::vector<std::string> arguments(argv, argv + argc);
    return app::run({
        .arguments = arguments,
        .start_handles = std::move(start_handles),
        .build_framework =
            [&arguments](app_config::ApplicationContext const& context) {
                return shell::gtk::GtkLauncherFramework::create(context, arguments);
            },
        // Work that did not stop when the launcher quit ends with the process:
        // nothing may be torn down under its threads.
        .end_process_now =
            [](int exit_code) {
                std::cout.flush();
                std::_Exit(exit_code);
            },
    });
}
