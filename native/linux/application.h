#pragma once

#include "app_handle.h"
#include "commands.h"
#include "glib_support.h"
#include "manifest.h"
#include "plugin.h"
#include "tray_icon.h"
#include "web_window.h"

#include <functional>
#include <memory>
#include <span>
#include <variant>
#include <vector>

namespace brindlewick::gtk_shell {

class Application;

// The handler of the application's own commands: true when it knew `name`
// (and has answered the call), false when it did not (the call is then
// answered with a not-found error).
using CommandHandler = std::function<bool(Application&, std::string_view name, const Json& args, const Responder&)>;

// Runs once, after the windows exist and the event loop has started. An
// error stops the application.
using SetupStep = std::function<Result<std::monostate>(Application&)>;

// Sees every focus change of every window of the application.
using WindowEventHook = std::function<void(Application&, PopupWindow&, WindowEvent)>;

// Sees every event of a tray icon made by Application::create_tray_icon.
using TrayEventHandler = std::function<void(Application&, TrayIcon&, const IconEvent&)>;

// Whether WebDriver may drive the application's page. Only tests allow it.
enum class Automation { Refused, Allowed };

// Collects how the application is put together, then runs it. Nothing is
// created before run(): no window, no icon, no thread.
class AppBuilder {
public:
    AppBuilder& plugin(std::unique_ptr<Plugin>);
    AppBuilder& invoke_handler(CommandHandler);
    AppBuilder& setup(SetupStep);
    AppBuilder& on_window_event(WindowEventHook);
    AppBuilder& automation(Automation);

    // Starts GTK, creates the manifest's windows hidden with their page
    // loading, runs the setup step and then the event loop on this thread.
    // Returns only when the event loop ends, or with an error when the
    // application cannot be started at all. A failed setup step ends the
    // process.
    Result<std::monostate> run(Manifest) &&;

private:
    friend class Application;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    CommandHandler m_invoke_handler;
    SetupStep m_setup;
    WindowEventHook m_window_event;
    Automation m_automation { Automation::Refused };
};

// The running application as its handlers see it: the manifest, the app
// handle, the windows by label and the tray icons. It owns the web context
// that every view of the application shares, with the page's URL scheme and
// the bridge, and routes each bridge call through the permission check to the
// command handler or to a plugin.
class Application final : private WebWindowClient, private TrayIcon::Delegate {
public:
    Application(AppBuilder&&, Manifest);
    ~Application();

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    const Manifest& manifest() const { return m_manifest; }
    const AppHandle& handle() const { return m_handle; }

    // The window with `label`, or nullptr.
    WebWindow* window(std::string_view label);

    std::span<const std::uint8_t> default_window_icon() const;

    // Puts an icon with `rgba` (square, RGBA) into the desktop's tray; it stays
    // there until the process ends. The icon is a StatusNotifierItem where
    // the desktop has a host for one, else an XEmbed tray icon.
    Result<std::monostate> create_tray_icon(std::span<const std::uint8_t> rgba, TrayEventHandler);

    // Creates the web context and the windows, and schedules the setup step
    // as the event loop's first piece of work.
    Result<std::monostate> start();

private:
    GObjectPtr<WebKitWebView> create_web_view(Automation);
    void on_bridge_message(WebWindow&, JSCValue*, WebKitScriptMessageReply*) override;
    void route_call(WebWindow&, std::string_view command, const Json& args, const Responder&);
    void on_window_event(WebWindow&, WindowEvent) override;
    void on_icon_event(TrayIcon&, const IconEvent&) override;
    void on_tray_unavailable(TrayIcon&) override;

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self) noexcept;
    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self) noexcept;
    static gboolean run_setup(gpointer self) noexcept;

    AppBuilder m_builder;
    Manifest m_manifest;
    AppHandle m_handle;
    GObjectPtr<WebKitWebContext> m_context;
    GObjectPtr<WebKitSettings> m_settings;
    std::vector<std::unique_ptr<WebWindow>> m_windows;
    struct TrayEntry {
        std::unique_ptr<TrayIcon> icon;
        TrayEventHandler handler;
        // The image again, for the fallback to the XEmbed tray.
        std::vector<std::uint8_t> rgba;
        int side { 0 };
    };
    std::vector<TrayEntry> m_tray_icons;
    SignalConnection m_automation_started;
    std::vector<SignalConnection> m_session_connections;
    guint m_setup_source { 0 };
};

}
