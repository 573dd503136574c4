/*
 * Builds the native GTK view that stands in for a page that keeps failing: a title, an explanation
 * and one button that ends the launcher. The widgets are packed first and styled last, because the
 * style is put on each widget found in the finished tree. The button owns the caller's action and
 * takes the keyboard focus when the view is mapped.
 */
#include "shell/gtk/page_failure_view.h"

#include "shell/gtk/gobject_ptr.h"

#include <string>

namespace tervak::shell::gtk {

namespace {

constexpr char const* title_text = "Окно лаунчера не может показать свою страницу";
constexpr char const* message_text = "Страница трижды за минуту завершилась с ошибкой, и лаунчер больше не "
                                     "загружает её. Закройте лаунчер и запустите его снова.";
constexpr char const* end_text = "Закрыть лаунчер";

// The page's own palette: its text colour and its gold button.
constexpr char const* view_style = R"(
.tervak-page-failure label { color: #f5f2eb; font-size: 16px; }
.tervak-page-failure .title { color: #ffbd38; font-size: 24px; font-weight: 800; }
.tervak-page-failure button {
    background: #daa64c; color: #232323; border: none; border-radius: 6px; box-shadow: none;
    padding: 12px 40px; font-size: 16px; font-weight: 700;
}
.tervak-page-failure button:hover { background: #f0b654; }
.tervak-page-failure button:focus { outline: 2px solid #ffb000; outline-offset: 2px; }
.tervak-page-failure button label { color: #232323; }
)";

// In GTK 3 a provider added to a style context styles that widget alone, not its children, hence
// the walk down the tree. It goes from the box to the button and on to the label inside it, which
// so gets the dark text of the button rule and not the light one of the general label rule.
void apply_style(GtkWidget* widget, GtkCssProvider* style)
{
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(style),
        GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_foreach(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) { apply_style(child, static_cast<GtkCssProvider*>(data)); },
            style);
}

GtkWidget* wrapped_label(char const* text, int width_chars)
{
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    // Without a limit the label would ask for the width of its whole text on one line before it
    // wraps.
    gtk_label_set_max_width_chars(GTK_LABEL(label), width_chars);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    return label;
}

} // namespace

// The view comes back hidden and with a floating reference, which the container it is added to
// takes over; the caller has to show it with its children. `end_launcher` must not be empty, as a
// click calls it unchecked.
GtkWidget* page_failure_view(std::function<void()> end_launcher)
{
    GtkWidget* view = gtk_box_new(GTK_ORIENTATION_VERTICAL, 24);
    gtk_widget_set_halign(view, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(view, GTK_ALIGN_CENTER);
    gtk_style_context_add_class(gtk_widget_get_style_context(view), "tervak-page-failure");

    GtkWidget* title = wrapped_label(title_text, 40);
    gtk_style_context_add_class(gtk_widget_get_style_context(title), "title");
    gtk_box_pack_start(GTK_BOX(view), title, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(view), wrapped_label(message_text, 60), FALSE, FALSE, 0);

    GtkWidget* end = gtk_button_new_with_label(end_text);
    gtk_widget_set_halign(end, GTK_ALIGN_CENTER);
    // The action outlives this call, so it lives on the heap; the closure's destroy notifier
    // deletes it once the handler is disconnected or the button is finalised.
    auto* action = new std::function<void()>(std::move(end_launcher));
    g_signal_connect_data(
        end, "clicked",
        G_CALLBACK(+[](GtkButton*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }),
        action, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
        GConnectFlags {});
    gtk_box_pack_start(GTK_BOX(view), end, FALSE, FALSE, 0);
    // Enter and Space press it as soon as the view shows.
    g_signal_connect(view, "map",
        G_CALLBACK(+[](GtkWidget*, gpointer button) { gtk_widget_grab_focus(GTK_WIDGET(button)); }), end);

    // Each style context takes its own reference, so the provider lives on after this local
    // pointer lets go.
    GObjectPtr<GtkCssProvider> style(gtk_css_provider_new());
    gtk_css_provider_load_from_data(style.get(), view_style, -1, nullptr);
    apply_style(view, style.get());
    return view;
}

} // namespace tervak::shell::gtk
