// The launcher: one running instance per user, with its tray icon and the
// window "main" over the launcher's commands.

#include "app/startup.h"
#include "platform/windows_program.h"
#include "shell/gtk/gtk_launcher_framework.h"
#include "shell/gtk/web_view_drawing.h"

#include <cstdlib>
#include <iostream>
#include <span>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace tervak;
    shell::gtk::choose_web_view_drawing();
    // Looked up once, at start: no later PATH decides what runs a Windows program.
    (void)platform::windows_program_runner();
    std::vector<std::string> arguments(argv, argv + argc);
    return app::run({
        .arguments = arguments,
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
