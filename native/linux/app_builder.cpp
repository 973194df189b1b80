#include "app_builder.h"

#include "application.h"
#include "clipboard_writer.h"
#include "command_line_service.h"
#include "desktop_theme.h"
#include "display.h"

#include <exception>
#include <utility>
#include <vector>

namespace brindlewick::gtk_shell {

AppBuilder& AppBuilder::facility(std::unique_ptr<Facility> facility)
{
    m_facilities.push_back(std::move(facility));
    return *this;
}

AppBuilder& AppBuilder::calls(CallTable calls)
{
    m_calls = std::move(calls);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupStep step)
{
    m_setup = std::move(step);
    return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHook hook)
{
    m_window_event = std::move(hook);
    return *this;
}

AppBuilder& AppBuilder::automation(Automation automation)
{
    m_automation = automation;
    return *this;
}

AppBuilder& AppBuilder::on_command_line(CommandLineHandler handler)
{
    m_command_line = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::arguments(int argc, char** argv)
{
    m_argc = argc;
    m_argv = argv;
    return *this;
}

AppBuilder& AppBuilder::start_lock(std::optional<StartLock> lock)
{
    m_start_lock = std::move(lock);
    return *this;
}

namespace {

// What the unique application needs from its start until its event loop
// ends. The Application itself exists only in the first instance, from the
// first command line that needs it.
struct Running {
    AppBuilder builder;
    Manifest manifest;
    std::unique_ptr<Application> application;
    std::optional<Error> failure;
};

gint on_gapplication_command_line(GApplication* gapplication, GApplicationCommandLine* line, gpointer data) noexcept
{
    auto& running = *static_cast<Running*>(data);
    try {
        gint argc = 0;
        g_auto(GStrv) argv = g_application_command_line_get_arguments(line, &argc);
        std::vector<std::string_view> arguments;
        for (gint i = 1; i < argc; ++i)
            arguments.emplace_back(argv[i]);
        auto parsed = parse_command_line(arguments);
        if (auto* answered = std::get_if<CommandLineExit>(&parsed)) {
            if (!answered->out.empty())
                g_application_command_line_print(line, "%s", answered->out.c_str());
            if (!answered->err.empty())
                g_application_command_line_printerr(line, "%s", answered->err.c_str());
            return answered->status;
        }
        auto action = std::get<CommandLine>(parsed).action;

        Started started = Started::Before;
        if (!running.application) {
            // Nothing runs that could be hidden or ended.
            if (action == CommandLineAction::Hide || action == CommandLineAction::Quit)
                return 0;
            running.application = std::make_unique<Application>(std::move(running.builder), std::move(running.manifest), gapplication);
            if (auto ready = running.application->start(); !ready) {
                running.failure = Error { "error while running the application: " + ready.error().message };
                return 1;
            }
            // The application lives in the tray, with no window shown: it
            // runs until it is asked to quit.
            g_application_hold(gapplication);
            started = Started::Now;
        }
        running.application->on_command_line(action, started);
        return 0;
    } catch (const std::exception& exception) {
        g_application_command_line_printerr(line, "brindlewick: %s\n", exception.what());
    } catch (...) {
    }
    return 1;
}

// What the first instance sets up once it owns the application's name.
struct Startup {
    Running& running;
    std::optional<StartLock> start_lock;
    bool takes_command_lines;
    std::optional<CommandLineService> command_lines;
};

// The first instance owns the application's name from here on. It takes
// the command lines of later starts before it lets go of the start lock, so
// that a start that waited for the lock reaches it. Those command lines act
// in the main loop, after the one that started it.
void on_gapplication_startup(GApplication* gapplication, gpointer data) noexcept
{
    auto& startup = *static_cast<Startup*>(data);
    GDBusConnection* connection = g_application_get_dbus_connection(gapplication);
    try {
        if (startup.takes_command_lines && connection) {
            Running& running = startup.running;
            startup.command_lines.emplace(connection, [&running](CommandLineAction action) {
                if (running.application)
                    running.application->on_command_line(action, Started::Before);
            });
        }
    } catch (...) {
        // Later starts still reach the instance through GApplication.
    }
    startup.start_lock.reset();
}

void on_gapplication_shutdown(GApplication*, gpointer) noexcept
{
    hand_clipboard_to_manager();
}

}

Result<int> AppBuilder::run(Manifest manifest) &&
{
    if (auto started = start_gtk(); !started)
        return Error { "error while running the application: " + started.error().message };
    DesktopTheme::take_over();

    // One instance per session: a second start hands its command line to the
    // first through GApplication's own D-Bus forwarding. Under automation
    // the process stays apart, so that a test never drives the user's
    // instance and no instance of a test is reached by a later start.
    auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE
        | (m_automation == Automation::Allowed ? G_APPLICATION_NON_UNIQUE : 0));
    // A plain GApplication: GTK is started already, and a GtkApplication's
    // start-up asks the session bus for a session manager and then for the
    // desktop portal's inhibitor, which starts the portal when none runs: a
    // wait of seconds before the popup can first show, for nothing that
    // this program uses.
    auto gapplication = GObjectPtr<GApplication>::adopt(g_application_new(kIdentifier, flags));
    int argc = m_argc;
    char** argv = m_argv;
    // Let go of when the name is owned, or when this start ends without it.
    std::optional<StartLock> start_lock = std::move(m_start_lock);
    bool unique = m_automation != Automation::Allowed;
    Running running { std::move(*this), std::move(manifest), nullptr, std::nullopt };
    Startup started { running, std::move(start_lock), unique, std::nullopt };
    SignalConnection startup(gapplication.get(), "startup", G_CALLBACK(on_gapplication_startup), &started);
    SignalConnection command_line(gapplication.get(), "command-line", G_CALLBACK(on_gapplication_command_line), &running);
    SignalConnection shutdown(gapplication.get(), "shutdown", G_CALLBACK(on_gapplication_shutdown), nullptr);
    int status = g_application_run(gapplication.get(), argc, argv);
    started.command_lines.reset();
    shutdown.disconnect();
    command_line.disconnect();
    startup.disconnect();
    if (running.failure)
        return *running.failure;
    if (running.application && running.application->setup_failure())
        return *running.application->setup_failure();
    running.application.reset();
    return status;
}

}
