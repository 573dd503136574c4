// A desktop's tray host as far as the launcher can tell one: it owns
// org.kde.StatusNotifierWatcher on the session bus and takes each item's
// RegisterStatusNotifierItem, as a panel that draws StatusNotifierItems does.
// It draws nothing.
//
//   tray_host
//
// Writes "watching" once it owns the name and "registered <item>" for each
// item that registers, a line each on standard output. Ends with 0 on
// SIGTERM or SIGINT, and with 1 when it cannot own the name or loses it.

#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char const* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr char const* watcher_path = "/StatusNotifierWatcher";

constexpr char const* introspection = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

struct Host {
    GMainLoop* loop = nullptr;
    GDBusNodeInfo* node = nullptr;
    std::vector<std::string> items;
    int exit_code = 0;
};

void say(std::string const& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void on_method_call(GDBusConnection* bus, char const* sender, char const*, char const*, char const* method,
    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    auto* host = static_cast<Host*>(data);
    char const* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
        // An item names its bus name, or only its object path on the
        // connection it calls from.
        std::string const item = service[0] == '/' ? std::string(sender) + service : std::string(service);
        host->items.push_back(item);
        g_dbus_connection_emit_signal(bus, nullptr, watcher_path, watcher_name,
            "StatusNotifierItemRegistered", g_variant_new("(s)", item.c_str()), nullptr);
        say("registered " + item);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get_property(
    GDBusConnection*, char const*, char const*, char const*, char const* name, GError** error, gpointer data)
{
    auto const* host = static_cast<Host const*>(data);
    std::string_view const property(name);
    if (property == "RegisteredStatusNotifierItems") {
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        for (auto const& item : host->items)
            g_variant_builder_add(&items, "s", item.c_str());
        return g_variant_builder_end(&items);
    }
    if (property == "IsStatusNotifierHostRegistered")
        return g_variant_new_boolean(TRUE);
    if (property == "ProtocolVersion")
        return g_variant_new_int32(0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
}

GDBusInterfaceVTable const vtable { &on_method_call, &on_get_property, nullptr, {} };

void on_bus_acquired(GDBusConnection* bus, char const*, gpointer data)
{
    auto* host = static_cast<Host*>(data);
    GError* error = nullptr;
    if (!g_dbus_connection_register_object(
            bus, watcher_path, host->node->interfaces[0], &vtable, host, nullptr, &error)) {
        std::fprintf(stderr, "tray_host: %s\n", error->message);
        g_error_free(error);
        host->exit_code = 1;
        g_main_loop_quit(host->loop);
    }
}

void on_name_acquired(GDBusConnection*, char const*, gpointer) { say("watching"); }

void on_name_lost(GDBusConnection*, char const*, gpointer data)
{
    auto* host = static_cast<Host*>(data);
    std::fprintf(stderr, "tray_host: %s is not ours\n", watcher_name);
    host->exit_code = 1;
    g_main_loop_quit(host->loop);
}

gboolean on_signal(gpointer data)
{
    g_main_loop_quit(static_cast<Host*>(data)->loop);
    return G_SOURCE_CONTINUE;
}

} // namespace

int main()
{
    Host host;
    host.loop = g_main_loop_new(nullptr, FALSE);
    host.node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    g_unix_signal_add(SIGTERM, &on_signal, &host);
    g_unix_signal_add(SIGINT, &on_signal, &host);
    guint const owner = g_bus_own_name(G_BUS_TYPE_SESSION, watcher_name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        &on_bus_acquired, &on_name_acquired, &on_name_lost, &host, nullptr);
    g_main_loop_run(host.loop);
    g_bus_unown_name(owner);
    g_dbus_node_info_unref(host.node);
    g_main_loop_unref(host.loop);
    return host.exit_code;
}
