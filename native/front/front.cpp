// The `brindlewick` that users and key bindings run. It answers --help,
// --version and mistakes itself, hands every other command line to the
// running instance over GApplication's own D-Bus interface, and only when
// none runs does it become the program proper (exec, same process). It links
// GLib and GIO alone, so that a key bound to `brindlewick --toggle` costs a
// few milliseconds instead of loading GTK and WebKit to send one message.

#include "base/identity.h"
#include "desktop/command_line.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace brindlewick;

namespace {

// Where GApplication's instance listens, derived from the identifier as
// GApplication derives it.
constexpr char kApplicationPath[] = "/dev/brindlewick/app";

// The object through which the instance prints on this process's standard
// streams, as a started GApplication exports it.
constexpr char kPrinterPath[] = "/org/gtk/Application/CommandLine";
constexpr char kPrinterXml[] = R"(<node>
  <interface name="org.gtk.private.CommandLine">
    <method name="Print"><arg type="s" name="message" direction="in"/></method>
    <method name="PrintError"><arg type="s" name="message" direction="in"/></method>
  </interface>
</node>)";

constexpr int kFailureExitStatus = 1;

void on_print(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
    GDBusMethodInvocation* invocation, gpointer) noexcept
{
    const char* message = nullptr;
    g_variant_get(parameters, "(&s)", &message);
    std::fputs(message, std::strcmp(method, "PrintError") == 0 ? stderr : stdout);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

struct Forwarding {
    GMainLoop* loop { nullptr };
    std::optional<int> status;
    bool not_running { false };
    std::string error;
};

void on_forwarded(GObject* source, GAsyncResult* result, gpointer data) noexcept
{
    auto& forwarding = *static_cast<Forwarding*>(data);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
        gint status = 0;
        g_variant_get(reply, "(i)", &status);
        forwarding.status = status;
    } else if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT)) {
        // Nobody owns the name, or its owner is on its way out.
        forwarding.not_running = true;
    } else {
        forwarding.error = error ? error->message : "no answer";
    }
    g_main_loop_quit(forwarding.loop);
}

// Hands `argv` to the instance that owns the application's name, as a later
// start of a GApplication would: the instance parses it again, acts, prints
// through the exported printer and answers the exit status. Nothing when no
// instance runs.
std::optional<int> forward_to_running_instance(GDBusConnection* connection, int argc, char** argv)
{
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kPrinterXml, nullptr);
    static const GDBusInterfaceVTable kPrinter { on_print, nullptr, nullptr, { nullptr } };
    guint printer = g_dbus_connection_register_object(connection, kPrinterPath, node->interfaces[0], &kPrinter, nullptr, nullptr, nullptr);

    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("aay"));
    g_variant_builder_add_value(&arguments, g_variant_new_bytestring(kProgramName));
    for (int i = 1; i < argc; ++i)
        g_variant_builder_add_value(&arguments, g_variant_new_bytestring(argv[i]));
    GVariantBuilder platform;
    g_variant_builder_init(&platform, G_VARIANT_TYPE_VARDICT);
    g_autofree gchar* cwd = g_get_current_dir();
    g_variant_builder_add(&platform, "{sv}", "cwd", g_variant_new_bytestring(cwd));

    Forwarding forwarding;
    g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
    forwarding.loop = loop;
    // No auto-start: the program is started below, by exec, not by the bus.
    g_dbus_connection_call(connection, kIdentifier, kApplicationPath, "org.gtk.Application", "CommandLine",
        g_variant_new("(oaaya{sv})", kPrinterPath, &arguments, &platform), G_VARIANT_TYPE("(i)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, nullptr, on_forwarded, &forwarding);
    g_main_loop_run(loop);
    if (printer)
        g_dbus_connection_unregister_object(connection, printer);
    if (forwarding.not_running)
        return std::nullopt;
    if (!forwarding.error.empty()) {
        std::fprintf(stderr, "%s: the running instance did not answer: %s\n", kProgramName, forwarding.error.c_str());
        return kFailureExitStatus;
    }
    return forwarding.status.value_or(kFailureExitStatus);
}

// This program's own path, with links resolved.
std::string own_path()
{
    g_autofree gchar* self = g_file_read_link("/proc/self/exe", nullptr);
    return self ? self : "";
}

// The program proper: beside this one in a build folder, else where the
// package installs it, relative to this program so that any prefix works.
std::string program_proper(const std::string& self)
{
    g_autofree gchar* folder = g_path_get_dirname(self.empty() ? "." : self.c_str());
    for (const char* relative : { BRINDLEWICK_APP_NAME, BRINDLEWICK_APP_FROM_BINDIR }) {
        g_autofree gchar* candidate = g_build_filename(folder, relative, nullptr);
        if (g_file_test(candidate, G_FILE_TEST_IS_EXECUTABLE))
            return candidate;
    }
    return {};
}

// Becomes the program proper with the same arguments. Its first argument is
// this program's path, so that it knows what a user would run again (Start
// at login writes that).
int become_program_proper(int argc, char** argv)
{
    std::string self = own_path();
    std::string program = program_proper(self);
    if (program.empty()) {
        std::fprintf(stderr, "%s: %s is not installed beside this program\n", kProgramName, BRINDLEWICK_APP_NAME);
        return kFailureExitStatus;
    }
    std::vector<char*> arguments;
    arguments.push_back(self.empty() ? argv[0] : self.data());
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    execv(program.c_str(), arguments.data());
    std::fprintf(stderr, "%s: cannot start %s: %s\n", kProgramName, program.c_str(), std::strerror(errno));
    return kFailureExitStatus;
}

}

int main(int argc, char** argv)
{
    auto parsed = command_line_or_answer(argc, argv);
    if (auto* status = std::get_if<int>(&parsed))
        return *status;
    const CommandLine& line = std::get<CommandLine>(parsed);
    // A process under automation neither reaches nor is reached by a
    // running instance.
    if (line.automation == Automation::Allowed)
        return become_program_proper(argc, argv);

    g_autoptr(GDBusConnection) connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (connection) {
        if (auto status = forward_to_running_instance(connection, argc, argv)) {
            std::fflush(stdout);
            g_dbus_connection_flush_sync(connection, nullptr, nullptr);
            return *status;
        }
    }
    // Nothing runs that could be hidden or ended.
    if (line.action == CommandLineAction::Hide || line.action == CommandLineAction::Quit)
        return 0;
    // The bus connection closes on exec (GIO opens its socket close-on-exec).
    return become_program_proper(argc, argv);
}
