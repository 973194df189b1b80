// The `brindlewick` that users and key bindings run. It answers --help,
// --version and mistakes itself, hands every other command line to the
// running instance over GApplication's own D-Bus interface, and only when
// none runs does it become the program proper (exec, same process). It links
// GLib and GIO alone, so that a key bound to `brindlewick --toggle` costs a
// few milliseconds instead of loading GTK and WebKit to send one message.

#include "base/identity.h"
#include "desktop/command_line.h"
#include "desktop/start_lock.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

// How long a start waits for another start that is under way to own the
// application's name: far more than a start takes, even on a loaded machine.
constexpr std::chrono::milliseconds kStartPatience { 5000 };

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
    auto forwarded = [&]() -> std::optional<int> {
        if (!connection)
            return std::nullopt;
        auto status = forward_to_running_instance(connection, argc, argv);
        if (status) {
            std::fflush(stdout);
            g_dbus_connection_flush_sync(connection, nullptr, nullptr);
        }
        return status;
    };
    // The usual case, a running instance, costs no file.
    if (auto status = forwarded())
        return *status;

    // No instance answered, but one may be starting: the start that holds
    // the lock is on its way to owning the name. This start waits for it and
    // hands over after all; the one that takes the lock at once is the start.
    // Without a runtime folder to lock in, starts go on as they would alone.
    auto lock = StartLock::open(start_lock_folder(g_get_user_runtime_dir()));
    bool stuck = false;
    if (lock) {
        stuck = !lock->try_take() && !lock->take_within(kStartPatience);
        // Asked again, since an instance may have owned the name, and let go
        // of the lock, between the first question and the lock.
        if (auto status = forwarded())
            return *status;
    }
    bool ends_something = line.action == CommandLineAction::Hide || line.action == CommandLineAction::Quit;
    if (stuck) {
        std::fprintf(stderr, "%s: another start of the program has not finished within %lld s%s\n", kProgramName,
            static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kStartPatience).count()),
            ends_something ? "" : "; starting anyway");
        if (ends_something)
            return kFailureExitStatus;
    }
    // Nothing runs that could be hidden or ended.
    if (ends_something)
        return 0;
    // The program proper holds the lock until it owns the name. The bus
    // connection closes on exec (GIO opens its socket close-on-exec).
    if (lock)
        lock->keep_across_exec();
    return become_program_proper(argc, argv);
}
