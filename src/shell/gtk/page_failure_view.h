#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace tervak::shell::gtk {

// What the window shows in place of a page that keeps ending: a short native
// message and the button that ends the launcher, drawn by GTK itself on the
// page frame's colour, which the window paints beneath. The button takes the
// keyboard focus once the view is shown.
GtkWidget* page_failure_view(std::function<void()> end_launcher);

} // namespace tervak::shell::gtk
