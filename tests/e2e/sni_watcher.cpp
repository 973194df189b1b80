// A minimal org.kde.StatusNotifierWatcher for end-to-end tests: it takes the
// watcher's name on the session bus, accepts item and host registrations
// and prints one line for each on standard output, so that a test can wait
// for them:
//
//   ready                     the name is taken
//   host                      a host is registered: at start (unless
//                             --no-host) and on RegisterStatusNotifierHost
//   item BUS_NAME OBJECT_PATH an item registered
//
// With --no-host it starts without a host, as a panel's watcher does for a
// moment before its tray registers; `RegisterStatusNotifierHost` adds one.
// It ends when it loses the name or on SIGTERM.

#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kIntrospection = R"(
<node>
  <interface name='org.kde.StatusNotifierWatcher'>
    <method name='RegisterStatusNotifierItem'>
      <arg name='service' type='s' direction='in'/>
    </method>
    <method name='RegisterStatusNotifierHost'>
      <arg name='service' type='s' direction='in'/>
    </method>
    <property name='RegisteredStatusNotifierItems' type='as' access='read'/>
    <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>
    <property name='ProtocolVersion' type='i' access='read'/>
    <signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>
    <signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>
    <signal name='StatusNotifierHostRegistered'/>
  </interface>
</node>
)";

struct Watcher {
    GMainLoop* loop { nullptr };
    GDBusNodeInfo* node { nullptr };
    bool host { true };
    // Each item as "BUS_NAME/OBJECT_PATH", as the protocol lists them.
    std::vector<std::string> items;
    int exit_status { 0 };
};

void say(const std::string& line)
{
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

void emit(GDBusConnection* connection, const char* signal, GVariant* parameters)
{
    g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", signal, parameters, nullptr);
}

void on_method_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*, const gchar* method,
    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) noexcept
{
    auto& watcher = *static_cast<Watcher*>(data);
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
        // The service is a bus name (the item is at /StatusNotifierItem) or
        // an object path on the caller's connection.
        std::string bus_name = service[0] == '/' ? sender : service;
        std::string path = service[0] == '/' ? service : "/StatusNotifierItem";
        watcher.items.push_back(bus_name + path);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        emit(connection, "StatusNotifierItemRegistered", g_variant_new("(s)", (bus_name + path).c_str()));
        say("item " + bus_name + " " + path);
        return;
    }
    watcher.host = true;
    g_dbus_method_invocation_return_value(invocation, nullptr);
    emit(connection, "StatusNotifierHostRegistered", nullptr);
    say("host");
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error, gpointer data) noexcept
{
    auto& watcher = *static_cast<Watcher*>(data);
    if (std::strcmp(name, "RegisteredStatusNotifierItems") == 0) {
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        for (const auto& item : watcher.items)
            g_variant_builder_add(&items, "s", item.c_str());
        return g_variant_builder_end(&items);
    }
    if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0)
        return g_variant_new_boolean(watcher.host);
    if (std::strcmp(name, "ProtocolVersion") == 0)
        return g_variant_new_int32(0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property %s", name);
    return nullptr;
}

const GDBusInterfaceVTable kVTable = {
    .method_call = on_method_call,
    .get_property = on_get_property,
    .set_property = nullptr,
    .padding = {},
};

void on_bus_acquired(GDBusConnection* connection, const gchar*, gpointer data) noexcept
{
    auto& watcher = *static_cast<Watcher*>(data);
    g_autoptr(GError) error = nullptr;
    if (!g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", watcher.node->interfaces[0], &kVTable, &watcher, nullptr, &error)) {
        std::fprintf(stderr, "sni_watcher: %s\n", error->message);
        watcher.exit_status = 1;
        g_main_loop_quit(watcher.loop);
    }
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer) noexcept
{
    say("ready");
}

void on_name_lost(GDBusConnection*, const gchar*, gpointer data) noexcept
{
    auto& watcher = *static_cast<Watcher*>(data);
    std::fprintf(stderr, "sni_watcher: the watcher's name is taken or there is no session bus\n");
    watcher.exit_status = 1;
    g_main_loop_quit(watcher.loop);
}

gboolean on_terminate(gpointer data) noexcept
{
    g_main_loop_quit(static_cast<Watcher*>(data)->loop);
    return G_SOURCE_REMOVE;
}

}

int main(int argc, char** argv)
{
    Watcher watcher;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-host") == 0) {
            watcher.host = false;
            continue;
        }
        std::fprintf(stderr, "usage: sni_watcher [--no-host]\n");
        return 2;
    }

    g_autoptr(GError) error = nullptr;
    watcher.node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (!watcher.node) {
        std::fprintf(stderr, "sni_watcher: %s\n", error->message);
        return 1;
    }
    watcher.loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, on_terminate, &watcher);
    g_unix_signal_add(SIGINT, on_terminate, &watcher);
    guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        on_bus_acquired, on_name_acquired, on_name_lost, &watcher, nullptr);
    if (watcher.host)
        say("host");
    g_main_loop_run(watcher.loop);
    g_bus_unown_name(owner);
    g_main_loop_unref(watcher.loop);
    g_dbus_node_info_unref(watcher.node);
    return watcher.exit_status;
}
