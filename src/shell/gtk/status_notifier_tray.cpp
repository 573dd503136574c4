/*
 * Puts one icon with a flat menu into the desktop's tray by exporting two objects on the session
 * bus and answering the calls the tray host makes on them. StatusNotifierTray only wraps State,
 * which holds the options, the handlers and the ids needed to undo the setup. create registers
 * both objects, asks for a bus name and then watches for the host. From there GDBus calls the
 * vtable functions, which pass calls and property reads to State by interface name, and clicks end
 * in the handlers. GDBus holds State's bare address, so its destructor must undo every
 * registration.
 */
#include "shell/gtk/status_notifier_tray.h"

#include "app-config/window_icon.h"

#include <unistd.h>

#include <string>

namespace tervak::shell::gtk {

namespace {

constexpr char const* item_path = "/StatusNotifierItem";
// The item's Menu property hands this path to the host and create registers the menu object under
// it, so both must use the same constant.
constexpr char const* menu_path = "/MenuBar";
// Serves both as the bus name to watch and as the interface name in the RegisterStatusNotifierItem
// call.
constexpr char const* watcher_name = "org.kde.StatusNotifierWatcher";

// GDBus checks incoming calls against this description before they reach menu_call, whose
// g_variant_get formats rely on the argument types given here; change both together. The order of
// the interfaces matters too: create takes interfaces[0] for the item and interfaces[1] for the
// menu.
constexpr char const* introspection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

// The menu's items are numbered from 1 in their order; 0 is the root.
constexpr gint32 root_id = 0;

} // namespace

// Stays at one heap address: moving the unique_ptr that owns it leaves the pointer given to GDBus
// valid. An id of 0 means that the step was not reached or failed, so a State dropped halfway
// through create undoes just what was set up.
struct StatusNotifierTray::State {
    app::TrayIconOptions options;
    app::TrayHandlers handlers;
    TrayHostHandler on_tray_host;
    GObjectPtr<GDBusConnection> bus;
    GDBusNodeInfo* node = nullptr;
    guint item_registration = 0;
    guint menu_registration = 0;
    guint name_owner = 0;
    guint watcher_watch = 0;
    std::string bus_name;

    // The watch ends first, as its callbacks are given this State. The body runs before the
    // members are destroyed, so the connection is still held for every call made here.
    ~State()
    {
        if (watcher_watch)
            g_bus_unwatch_name(watcher_watch);
        if (name_owner)
            g_bus_unown_name(name_owner);
        if (bus) {
            if (item_registration)
                g_dbus_connection_unregister_object(bus.get(), item_registration);
            if (menu_registration)
                g_dbus_connection_unregister_object(bus.get(), menu_registration);
            // Blocks until the queued messages are written to the bus, since a process that ends
            // right afterwards would take unsent ones with it.
            g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
        }
        if (node)
            g_dbus_node_info_unref(node);
    }

    // Wraps options.icon_rgba in an array with a single square pixmap. Width and height come from
    // window_icon_size, not from the data, so the buffer has to hold size * size * 4 bytes for the
    // two to agree.
    GVariant* icon_pixmaps() const
    {
        int const size = app_config::window_icon_size;
        auto const& rgba = options.icon_rgba;
        // ARGB32 in network byte order, as the item's pixmaps are defined.
        std::string argb(rgba.size(), '\0');
        // Moves alpha from the end of each pixel to its front: the bytes 10 20 30 FF become FF 10
        // 20 30. The bound stops before an incomplete last pixel, so a buffer of 10 bytes has two
        // pixels converted and its last two bytes left zero.
        for (std::size_t at = 0; at + 3 < rgba.size(); at += 4) {
            argb[at] = static_cast<char>(rgba[at + 3]);
            argb[at + 1] = static_cast<char>(rgba[at]);
            argb[at + 2] = static_cast<char>(rgba[at + 1]);
            argb[at + 3] = static_cast<char>(rgba[at + 2]);
        }
        // Copies the bytes, so argb may go out of scope afterwards. The result is a floating
        // reference, which the "@ay" below takes over without a separate unref.
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        GVariantBuilder pixmaps;
        g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
        g_variant_builder_add(&pixmaps, "(ii@ay)", size, size, bytes);
        return g_variant_builder_end(&pixmaps);
    }

    // Returns a new floating value, which GDBus takes over, or null for an unknown name, which
    // on_get_property turns into an error. Each value's type has to match the one declared in the
    // introspection text.
    GVariant* item_property(std::string_view name) const
    {
        if (name == "Category")
            return g_variant_new_string("ApplicationStatus");
        if (name == "Id")
            return g_variant_new_string(options.id.c_str());
        if (name == "Title")
            return g_variant_new_string(options.tooltip.c_str());
        if (name == "Status")
            return g_variant_new_string("Active");
        if (name == "WindowId")
            return g_variant_new_int32(0);
        if (name == "IconName")
            return g_variant_new_string("");
        if (name == "IconPixmap")
            return icon_pixmaps();
        // The fields are icon name, icon pixmaps, title and description; the tooltip text goes in
        // as the title. The pixmap array is built with its element type spelled out, because an
        // empty array has no element to infer it from.
        if (name == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", "",
                g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0), options.tooltip.c_str(), "");
        // True asks the host to show the menu rather than send Activate; a host that does so sends
        // no left click to on_icon_event.
        if (name == "ItemIsMenu")
            return g_variant_new_boolean(options.menu_on_left_click);
        if (name == "Menu")
            return g_variant_new_object_path(menu_path);
        return nullptr;
    }

    GVariant* menu_property(std::string_view name) const
    {
        if (name == "Version")
            return g_variant_new_uint32(3);
        if (name == "TextDirection")
            return g_variant_new_string("ltr");
        if (name == "Status")
            return g_variant_new_string("normal");
        if (name == "IconThemePath")
            return g_variant_new_strv(nullptr, 0);
        return nullptr;
    }

    // Ids run from 1 to the menu's size: with three entries 3 passes, while 0, 4 and negative ids
    // fail. Each use of id - 1 as an index into options.menu relies on this check.
    bool is_item(gint32 id) const { return id >= 1 && static_cast<std::size_t>(id) <= options.menu.size(); }

    // Any id but the root's is used as an index without a check, so callers must have passed it
    // through is_item first.
    GVariant* entry_properties(gint32 id) const
    {
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        if (id == root_id) {
            // Tells the host that the root has children to show; the entries themselves carry no
            // such property.
            g_variant_builder_add(&properties, "{sv}", "children-display", g_variant_new_string("submenu"));
        } else {
            auto const& item = options.menu[static_cast<std::size_t>(id - 1)];
            g_variant_builder_add(&properties, "{sv}", "label", g_variant_new_string(item.text.c_str()));
            g_variant_builder_add(&properties, "{sv}", "enabled", g_variant_new_boolean(item.enabled));
            g_variant_builder_add(&properties, "{sv}", "visible", g_variant_new_boolean(TRUE));
        }
        return g_variant_builder_end(&properties);
    }

    // Calls itself for the children, but only the root has any, so the recursion ends one level
    // down. With two entries, layout(0) gives node 0 holding nodes 1 and 2, whose own child arrays
    // are empty.
    GVariant* layout(gint32 id) const
    {
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        if (id == root_id) {
            for (gint32 child = 1; is_item(child); ++child)
                g_variant_builder_add(&children, "v", layout(child));
        }
        return g_variant_new("(i@a{sv}@av)", id, entry_properties(id), g_variant_builder_end(&children));
    }

    // Maps the bus id, which is a position, back to the application's own id: bus id 2 leads to
    // options.menu[1].id. Other events, such as hovered or opened, and ids outside the menu are
    // dropped without an error, as the callers have already replied.
    void menu_event(gint32 id, std::string_view event) const
    {
        if (event == "clicked" && is_item(id) && handlers.on_menu_event)
            handlers.on_menu_event(options.menu[static_cast<std::size_t>(id - 1)].id);
    }

    // The reply goes out first and for every method, also for Scroll and when no icon handler is
    // set, so the host never waits for the handler to finish. The click's coordinates are not
    // passed on.
    void item_call(std::string_view method, GDBusMethodInvocation* invocation) const
    {
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (!handlers.on_icon_event)
            return;
        // Activate is the host's left click, SecondaryActivate its middle
        // click; ContextMenu only comes from hosts that draw no exported menu.
        app::TrayIconEvent event;
        if (method == "Activate")
            event.button = app::MouseButton::left;
        else if (method == "SecondaryActivate")
            event.button = app::MouseButton::middle;
        else if (method == "ContextMenu")
            event.button = app::MouseButton::right;
        else
            return;
        handlers.on_icon_event(event);
    }

    // Each branch answers the invocation exactly once. A returned value or error uses the
    // invocation up, so neither it nor anything borrowed from its parameters may be touched
    // afterwards.
    void menu_call(std::string_view method, GVariant* parameters, GDBusMethodInvocation* invocation) const
    {
        if (method == "GetLayout") {
            gint32 parent = 0;
            gint32 depth = 0;
            // The null pointer skips the property names, so no array is allocated that would have
            // to be freed.
            g_variant_get(parameters, "(ii^a&s)", &parent, &depth, nullptr);
            if (parent != root_id && !is_item(parent)) {
                g_dbus_method_invocation_return_dbus_error(
                    invocation, "com.canonical.dbusmenu.Error", "no such menu item");
                return;
            }
            // The revision stays at 1 because nothing here changes options.menu once create has
            // set it.
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(u@(ia{sv}av))", 1u, layout(parent)));
        } else if (method == "GetGroupProperties") {
            GVariantIter* ids = nullptr;
            g_variant_get(parameters, "(ai^a&s)", &ids, nullptr);
            GVariantBuilder answer;
            g_variant_builder_init(&answer, G_VARIANT_TYPE("a(ia{sv})"));
            gint32 id = 0;
            // Ids that match no entry are left out instead of failing the whole call: with two
            // entries, a request for 1, 2 and 9 returns 1 and 2.
            while (g_variant_iter_next(ids, "i", &id)) {
                if (id == root_id || is_item(id))
                    g_variant_builder_add(&answer, "(i@a{sv})", id, entry_properties(id));
            }
            g_variant_iter_free(ids);
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&answer)));
        } else if (method == "GetProperty") {
            gint32 id = 0;
            char const* name = nullptr;
            g_variant_get(parameters, "(i&s)", &id, &name);
            GVariant* properties = (id == root_id || is_item(id)) ? entry_properties(id) : nullptr;
            // The lookup returns a reference of its own, so value outlives the dictionary. The
            // dictionary is still floating, hence the ref_sink that turns it into an ordinary
            // reference for the unref to release. An unknown id and an unknown name both end as a
            // null value and get the same error.
            GVariant* value = properties ? g_variant_lookup_value(properties, name, nullptr) : nullptr;
            if (properties)
                g_variant_unref(g_variant_ref_sink(properties));
            if (!value) {
                g_dbus_method_invocation_return_dbus_error(
                    invocation, "com.canonical.dbusmenu.Error", "no such property");
                return;
            }
            // value is not floating, so the tuple adds its own reference and the one from the
            // lookup is released afterwards.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
            g_variant_unref(value);
        } else if (method == "Event") {
            gint32 id = 0;
            char const* event = nullptr;
            g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
            // event points into the parameters, which may go away with the invocation once it is
            // answered, so the name is copied before the reply.
            std::string const name(event);
            // Answered first: "quit" ends the event loop from the handler.
            g_dbus_method_invocation_return_value(invocation, nullptr);
            menu_event(id, name);
        } else if (method == "EventGroup") {
            GVariantIter* events = nullptr;
            g_variant_get(parameters, "(a(isvu))", &events);
            std::vector<std::pair<gint32, std::string>> taken;
            gint32 id = 0;
            char const* event = nullptr;
            // Copies the whole batch out first for the same reason as in Event: the strings are
            // borrowed, and the handlers run only after the reply.
            while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr))
                taken.emplace_back(id, event);
            g_variant_iter_free(events);
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
            for (auto const& [item, name] : taken)
                menu_event(item, name);
        } else if (method == "AboutToShow") {
            // The menu is not rebuilt when it opens, so the host can draw the layout it already
            // has.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
        } else if (method == "AboutToShowGroup") {
            g_dbus_method_invocation_return_value(invocation,
                g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                    g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
        } else {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
        }
    }

    void tell_tray_host(TrayHost host) const
    {
        if (on_tray_host)
            on_tray_host(host);
    }

    // Sent without a callback, so nothing waits for the watcher's answer and its result is not
    // looked at. bus_name has to be set by then, which create does before it starts the watch.
    void register_with_watcher() const
    {
        g_dbus_connection_call(bus.get(), watcher_name, "/StatusNotifierWatcher", watcher_name,
            "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name.c_str()), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
};

namespace {

using State = StatusNotifierTray::State;

// Both objects share this vtable and the same State, so the interface name alone decides where a
// call goes. The only other interface registered is the item's.
void on_method_call(GDBusConnection*, char const*, char const*, char const* interface, char const* method,
    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    auto const* state = static_cast<State const*>(data);
    if (std::string_view(interface) == "com.canonical.dbusmenu")
        state->menu_call(method, parameters, invocation);
    else
        state->item_call(method, invocation);
}

// GDBus expects either a value or a filled error, so the null for an unknown name must never be
// returned without g_set_error.
GVariant* on_get_property(GDBusConnection*, char const*, char const*, char const* interface, char const* name,
    GError** error, gpointer data)
{
    auto const* state = static_cast<State const*>(data);
    GVariant* value = std::string_view(interface) == "com.canonical.dbusmenu" ? state->menu_property(name)
                                                                              : state->item_property(name);
    if (!value)
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return value;
}

// There is no setter, as the introspection text declares each property read-only.
GDBusInterfaceVTable const vtable { &on_method_call, &on_get_property, nullptr, {} };

} // namespace

StatusNotifierTray::StatusNotifierTray(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

// Defaulted here because the header only declares State, and unique_ptr needs the complete type to
// delete it.
StatusNotifierTray::~StatusNotifierTray() = default;

// The order of the steps counts: the objects are exported before the name is requested, and the
// watch starts last, so a host that hears of the item finds it ready to answer. On a failure
// return the local state is destroyed, and ~State undoes the steps taken so far.
Result<std::unique_ptr<StatusNotifierTray>> StatusNotifierTray::create(
    app::TrayIconOptions options, app::TrayHandlers handlers, TrayHostHandler on_tray_host)
{
    auto state = std::make_unique<State>();
    state->options = std::move(options);
    state->handlers = std::move(handlers);
    state->on_tray_host = std::move(on_tray_host);
    GError* error = nullptr;
    state->bus = GObjectPtr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!state->bus) {
        g_error_free(error);
        // The handler runs inside create here, before the caller holds the tray. The State
        // returned has no connection and all its ids are 0, so its destructor has nothing to undo.
        state->tell_tray_host(TrayHost::absent);
        return std::unique_ptr<StatusNotifierTray>(new StatusNotifierTray(std::move(state)));
    }
    state->node = g_dbus_node_info_new_for_xml(introspection, &error);
    if (!state->node) {
        std::string const text = error->message;
        g_error_free(error);
        return failure(text);
    }
    state->item_registration = g_dbus_connection_register_object(
        state->bus.get(), item_path, state->node->interfaces[0], &vtable, state.get(), nullptr, &error);
    // The check below covers both registrations. If the first fails, the second is not tried,
    // menu_registration stays 0 and error holds the first one's text. If only the second fails,
    // ~State unregisters the item.
    if (state->item_registration)
        state->menu_registration = g_dbus_connection_register_object(
            state->bus.get(), menu_path, state->node->interfaces[1], &vtable, state.get(), nullptr, &error);
    if (!state->menu_registration) {
        std::string const text = error->message;
        g_error_free(error);
        return failure(text);
    }
    // Process 4321 gets org.kde.StatusNotifierItem-4321-1. The trailing 1 is fixed, so a second
    // tray in the same process would ask for the same name.
    state->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    state->name_owner = g_bus_own_name_on_connection(state->bus.get(), state->bus_name.c_str(),
        G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
    // A tray host that starts later (or restarts) learns of the item again.
    // The watch answers first with whether a host runs now, and then with
    // each change; a bus that closes counts as a host gone.
    state->watcher_watch = g_bus_watch_name_on_connection(
        state->bus.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, char const*, char const*, gpointer data) {
            auto* watching = static_cast<State*>(data);
            watching->register_with_watcher();
            watching->tell_tray_host(TrayHost::running);
        },
        [](GDBusConnection*, char const*, gpointer data) {
            static_cast<State*>(data)->tell_tray_host(TrayHost::absent);
        },
        state.get(), nullptr);
    return std::unique_ptr<StatusNotifierTray>(new StatusNotifierTray(std::move(state)));
}

} // namespace tervak::shell::gtk
