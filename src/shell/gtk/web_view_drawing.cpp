#include "shell/gtk/web_view_drawing.h"

#include "platform/web_view_environment.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace tervak::shell::gtk {

namespace {

// A render node of the kernel's direct rendering manager: a device that
// draws OpenGL itself.
bool has_render_node()
{
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator("/dev/dri", error))
        if (entry.path().filename().string().starts_with("renderD"))
            return true;
    return false;
}

} // namespace

void choose_web_view_drawing()
{
    if (!has_render_node())
        platform::set_for_web_view_processes("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
}

} // namespace tervak::shell::gtk
