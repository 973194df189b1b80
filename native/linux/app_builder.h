#pragma once

#include "base/result.h"
#include "bridge/calls.h"
#include "desktop/command_line.h"
#include "desktop/start_lock.h"
#include "facility.h"
#include "manifest/manifest.h"
#include "tray.h"
#include "web_window.h"

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace brindlewick::gtk_shell {

class Application;

// Runs once, after the windows exist and the event loop has started. An
// error stops the application.
using SetupStep = std::function<Result<std::monostate>(Application&)>;

// Sees every focus change of every window of the application.
using WindowEventHook = std::function<void(Application&, PopupWindow&, WindowEvent)>;

// Sees every event of the tray icon made by Application::create_tray_icon.
using TrayEventHandler = std::function<void(Application&, Tray&, const IconEvent&)>;

// Whether the command line that reached the application is the one that
// started it, or came from a later start of the program.
enum class Started { Now, Before };

// Does what a start of the program asks (--show, --toggle, ...). The first
// start that needs the application creates it before the handler runs.
using CommandLineHandler = std::function<void(Application&, CommandLineAction, Started)>;

// Collects how the application is put together, then runs it. Nothing is
// created before run(): no window, no icon, no thread.
class AppBuilder {
public:
    AppBuilder& facility(std::unique_ptr<Facility>);
    AppBuilder& calls(CallTable);
    AppBuilder& setup(SetupStep);
    AppBuilder& on_window_event(WindowEventHook);
    AppBuilder& automation(Automation);
    AppBuilder& on_command_line(CommandLineHandler);
    // The process's command line, which GApplication hands to the running
    // instance when there is one.
    AppBuilder& arguments(int argc, char** argv);
    // The start lock that the front handed over: held until the application
    // owns its name, so that a start that waits for it then finds the
    // instance.
    AppBuilder& start_lock(std::optional<StartLock>);

    // Starts GTK and registers the unique application (non-unique under
    // automation). In the first instance it creates the manifest's windows
    // hidden with their page loading, runs the setup step and then the event
    // loop on this thread; a later start hands its command line to the first
    // and returns the exit status that the first one answers. Returns with
    // an error when the application cannot be started or its setup step
    // failed.
    Result<int> run(Manifest) &&;

private:
    friend class Application;
    std::vector<std::unique_ptr<Facility>> m_facilities;
    CallTable m_calls;
    SetupStep m_setup;
    WindowEventHook m_window_event;
    CommandLineHandler m_command_line;
    Automation m_automation { Automation::Refused };
    int m_argc { 0 };
    char** m_argv { nullptr };
    std::optional<StartLock> m_start_lock;
};

}
