// A small org.freedesktop.portal.GlobalShortcuts for end-to-end tests, as a
// desktop's portal offers it: it takes org.freedesktop.portal.Desktop on the
// session bus, answers CreateSession and BindShortcuts through request
// objects' Response signals, and emits Activated when a test calls its own
// Press method. Each step is one line on standard output:
//
//   ready                                  the name is taken
//   session SESSION_HANDLE                 CreateSession answered
//   bind SHORTCUT_ID PREFERRED_TRIGGER     BindShortcuts answered
//   press                                  Activated emitted
//   closed                                 the session was closed
//
// It ends when it loses the name or on SIGTERM.

#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <string>

namespace {

// Plays the desktop side of the global shortcuts protocol from a GLib main loop, keeping its state
// in one Portal that main owns and the callbacks receive as user data. Acquiring the bus
// connection registers the interfaces, and from then on calls arrive in on_call. The calls build
// on each other: CreateSession records the client and session, BindShortcuts records a shortcut,
// and Press needs both a session and a shortcut before it signals the client. Losing the name or
// receiving SIGTERM quits the loop, and main then releases everything.
constexpr char kBusName[] = "org.freedesktop.portal.Desktop";
constexpr char kPath[] = "/org/freedesktop/portal/desktop";
constexpr char kShortcuts[] = "org.freedesktop.portal.GlobalShortcuts";

// GDBus checks incoming calls against this XML before on_call runs, so a method's argument types
// here must agree with the format strings used to unpack them there. Press has its own interface,
// so the portal interface carries no test method.
constexpr const char* kIntrospection = R"(
<node>
  <interface name='org.freedesktop.portal.GlobalShortcuts'>
    <method name='CreateSession'>
      <arg type='a{sv}' name='options' direction='in'/>
      <arg type='o' name='handle' direction='out'/>
    </method>
    <method name='BindShortcuts'>
      <arg type='o' name='session_handle' direction='in'/>
      <arg type='a(sa{sv})' name='shortcuts' direction='in'/>
      <arg type='s' name='parent_window' direction='in'/>
      <arg type='a{sv}' name='options' direction='in'/>
      <arg type='o' name='request_handle' direction='out'/>
    </method>
    <signal name='Activated'>
      <arg type='o' name='session_handle'/>
      <arg type='s' name='shortcut_id'/>
      <arg type='t' name='timestamp'/>
      <arg type='a{sv}' name='options'/>
    </signal>
    <property name='version' type='u' access='read'/>
  </interface>
  <interface name='dev.brindlewick.TestPortal'>
    <method name='Press'/>
  </interface>
</node>
)";

// Kept apart from the main XML because a session's object path is known only once CreateSession
// has built it.
constexpr const char* kSessionIntrospection = R"(
<node>
  <interface name='org.freedesktop.portal.Session'>
    <method name='Close'/>
  </interface>
</node>
)";

// Holds one client, one session and one shortcut; a later CreateSession or BindShortcuts
// overwrites the earlier values. The callbacks all run from the main loop in main, so the fields
// need no lock.
struct Portal {
    GMainLoop* loop { nullptr };
    GDBusNodeInfo* node { nullptr };
    GDBusNodeInfo* session_node { nullptr };
    // Unique bus name of the CreateSession caller, to which Activated is addressed.
    std::string client;
    // Object path of the current session; empty before CreateSession and again after Close, which
    // makes Press answer with an error.
    std::string session;
    std::string shortcut;
    // Counts presses and doubles as the timestamp of Activated, so the first press carries 1 and
    // the second 2, not a clock time.
    guint64 presses { 0 };
};

void say(const std::string& line)
{
    std::fprintf(stdout, "%s\n", line.c_str());
    // Output to a pipe is block-buffered, so without the flush a test waiting for a line would not
    // see it in time.
    std::fflush(stdout);
}

// The portal's own rule for request and session paths: the caller's unique
// name without its colon, dots as underscores, then the caller's token.
std::string object_path(const char* kind, const char* sender, const char* token)
{
    // Skips the leading colon: sender ":1.42" with kind "request" and token "t" gives
    // "/org/freedesktop/portal/desktop/request/1_42/t".
    std::string name = sender + 1;
    for (char& c : name) {
        if (c == '.')
            c = '_';
    }
    return std::string(kPath) + "/" + kind + "/" + name + "/" + token;
}

// Emits to the one destination rather than broadcasting. The 0 is the portal protocol's success
// code, and the floating results are consumed by the tuple, so callers must not unref them.
void respond(GDBusConnection* connection, const char* destination, const std::string& request, GVariant* results)
{
    g_dbus_connection_emit_signal(connection, destination, request.c_str(), "org.freedesktop.portal.Request", "Response",
        g_variant_new("(u@a{sv})", 0u, results), nullptr);
}

void on_session_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
    GDBusMethodInvocation* invocation, gpointer data)
{
    auto& portal = *static_cast<Portal*>(data);
    portal.session.clear();
    say("closed");
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Serves both interfaces registered in on_bus and tells methods apart by name alone. Each path
// must answer the invocation exactly once.
void on_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*, const gchar* method,
    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    auto& portal = *static_cast<Portal*>(data);
    std::string name = method;
    if (name == "CreateSession") {
        g_autoptr(GVariant) options = g_variant_get_child_value(parameters, 0);
        // Used when the caller sends no token: g_variant_lookup leaves the variable untouched if
        // the key is absent. A token that is found points into options, which therefore has to
        // outlive it.
        const char* token = "t";
        const char* session_token = "s";
        g_variant_lookup(options, "handle_token", "&s", &token);
        g_variant_lookup(options, "session_handle_token", "&s", &session_token);
        std::string request = object_path("request", sender, token);
        portal.client = sender;
        portal.session = object_path("session", sender, session_token);
        static const GDBusInterfaceVTable kSessionTable { on_session_call, nullptr, nullptr, { nullptr } };
        // The session object is registered before its path is sent out, so a Close that follows
        // finds it.
        g_dbus_connection_register_object(connection, portal.session.c_str(), portal.session_node->interfaces[0],
            &kSessionTable, data, nullptr, nullptr);
        // The reply precedes the Response signal, so the client receives the request handle before
        // the result that refers to it.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(portal.session.c_str()));
        respond(connection, sender, request, g_variant_builder_end(&results));
        say("session " + portal.session);
        return;
    }
    if (name == "BindShortcuts") {
        const char* session = nullptr;
        g_autoptr(GVariantIter) shortcuts = nullptr;
        const char* parent = nullptr;
        g_autoptr(GVariant) options = nullptr;
        g_variant_get(parameters, "(&oa(sa{sv})&s@a{sv})", &session, &shortcuts, &parent, &options);
        const char* token = "t";
        g_variant_lookup(options, "handle_token", "&s", &token);
        std::string request = object_path("request", sender, token);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        const char* id = nullptr;
        GVariant* properties = nullptr;
        std::string bound;
        GVariantBuilder answered;
        g_variant_builder_init(&answered, G_VARIANT_TYPE("a(sa{sv})"));
        while (g_variant_iter_next(shortcuts, "(&s@a{sv})", &id, &properties)) {
            const char* trigger = "";
            g_variant_lookup(properties, "preferred_trigger", "&s", &trigger);
            // With several shortcuts the last one wins, both for Press and for the printed line,
            // while the Response lists them all. An empty list leaves the earlier shortcut in
            // place.
            portal.shortcut = id;
            bound = std::string(id) + " " + trigger;
            GVariantBuilder description;
            g_variant_builder_init(&description, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&description, "{sv}", "trigger_description", g_variant_new_string(trigger));
            g_variant_builder_add(&answered, "(sa{sv})", id, &description);
            // The iterator hands over a new reference each round. It is dropped last because
            // trigger points into properties.
            g_variant_unref(properties);
        }
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&answered));
        respond(connection, sender, request, g_variant_builder_end(&results));
        say("bind " + bound);
        return;
    }
    if (name == "Press") {
        if (portal.session.empty() || portal.shortcut.empty()) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "no shortcut is bound");
            return;
        }
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        // Sent before the method reply, so by the time the Press caller gets its answer the signal
        // is already on its way.
        g_dbus_connection_emit_signal(connection, portal.client.c_str(), kPath, kShortcuts, "Activated",
            g_variant_new("(ost@a{sv})", portal.session.c_str(), portal.shortcut.c_str(), ++portal.presses,
                g_variant_builder_end(&options)),
            nullptr);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        say("press");
        return;
    }
    // Each method declared in the XML returns above; this answers one that is added there without
    // a branch here.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer)
{
    // The only readable property in the XML is version, so the name is not checked; the type must
    // stay uint32 to match its 'u'.
    return g_variant_new_uint32(1);
}

// GLib calls this before it requests the name, so the objects exist by the time "ready" is
// printed.
void on_bus(GDBusConnection* connection, const gchar*, gpointer data)
{
    auto& portal = *static_cast<Portal*>(data);
    static const GDBusInterfaceVTable kTable { on_call, on_get, nullptr, { nullptr } };
    for (int i = 0; portal.node->interfaces[i]; ++i)
        g_dbus_connection_register_object(connection, kPath, portal.node->interfaces[i], &kTable, data, nullptr, nullptr);
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer)
{
    say("ready");
}

void on_name_lost(GDBusConnection*, const gchar*, gpointer data)
{
    g_main_loop_quit(static_cast<Portal*>(data)->loop);
}

gboolean on_terminate(gpointer data)
{
    g_main_loop_quit(static_cast<Portal*>(data)->loop);
    // Removes the signal source after its first run; the loop is already quitting.
    return G_SOURCE_REMOVE;
}

}

int main()
{
    Portal portal;
    portal.loop = g_main_loop_new(nullptr, FALSE);
    portal.node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    portal.session_node = g_dbus_node_info_new_for_xml(kSessionIntrospection, nullptr);
    g_unix_signal_add(SIGTERM, on_terminate, &portal);
    // With DO_NOT_QUEUE a name that is already owned leads straight to on_name_lost, so the
    // program ends without printing "ready" instead of waiting. The callbacks run inside the loop
    // below, after both node infos have been parsed.
    guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, kBusName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_bus,
        on_name_acquired, on_name_lost, &portal, nullptr);
    g_main_loop_run(portal.loop);
    g_bus_unown_name(owner);
    g_dbus_node_info_unref(portal.session_node);
    g_dbus_node_info_unref(portal.node);
    g_main_loop_unref(portal.loop);
    return 0;
}
