#include "shell/gtk/web_view_drawing.h"

#include <glib.h>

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
        g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

} // namespace tervak::shell::gtk
