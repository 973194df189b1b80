#pragma once

#include "app_builder.h"
#include "bridge/bridge.h"
#include "desktop/command_line.h"
#include "bridge/calls.h"
#include "facility.h"
#include "glib_support.h"
#include "hotkey.h"
#include "manifest/manifest.h"
#include "tray.h"
#include "web_window.h"

#include <functional>
#include <memory>
#include <span>
#include <variant>
#include <vector>

namespace brindlewick::gtk_shell {

// The running application as its handlers see it: the manifest, the app
// handle, the windows by label and the tray icon. It owns the web context
// that every view of the application shares, with the page's URL scheme and
// the bridge, and hands each bridge message to the core's router together
// with the calling page's origin.
class Application final : private WebWindowClient {
public:
    Application(AppBuilder&&, Manifest, GApplication*);
    ~Application();

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    const Manifest& manifest() const { return m_manifest; }

    // The window with `label`, or nullptr.
    WebWindow* window(std::string_view label);

    std::span<const std::uint8_t> default_window_icon() const;

    // Puts an icon with `rgba` (square, RGBA) into the desktop's tray; it
    // stays there until the process ends.
    Result<std::monostate> create_tray_icon(std::span<const std::uint8_t> rgba, TrayEventHandler);

    // The tray icon, once created.
    Tray* tray() { return m_tray.get(); }

    // Keeps the global hotkey (or nothing) for as long as the application
    // runs; it goes before the windows that it shows.
    void set_hotkey(std::unique_ptr<GlobalHotkey> hotkey) { m_hotkey = std::move(hotkey); }
    GlobalHotkey* hotkey() { return m_hotkey.get(); }

    // Creates the web context and the windows, and schedules the setup step
    // as the event loop's first piece of work.
    Result<std::monostate> start();

    // Why the setup step failed, once the event loop has ended because of it.
    const std::optional<Error>& setup_failure() const { return m_setup_failure; }

    // Does what a command line asks, through the builder's handler. A
    // command line that reaches the running instance is done right after
    // its answer has gone, so that the program that sent it (a key bound to
    // `brindlewick --toggle`) ends without waiting for the popup to map.
    void on_command_line(CommandLineAction, Started);

    // The work area of the monitor under the pointer, where the popup goes
    // when it is shown without an icon click.
    std::optional<Rect> work_area_under_pointer() const;

    // Ends the event loop; the process then exits with status 0.
    void quit();

private:
    GObjectPtr<WebKitWebView> create_web_view(Automation);
    void on_bridge_message(WebWindow&, JSCValue*, WebKitScriptMessageReply*) override;
    void on_window_event(WebWindow&, WindowEvent) override;

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self) noexcept;
    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self) noexcept;
    static gboolean run_setup(gpointer self) noexcept;
    static gboolean run_command_lines(gpointer self) noexcept;

    AppBuilder m_builder;
    Manifest m_manifest;
    GApplication* m_gapplication;
    CallTable m_facilities;
    GObjectPtr<WebKitWebContext> m_context;
    GObjectPtr<WebKitSettings> m_settings;
    std::vector<std::unique_ptr<WebWindow>> m_windows;
    std::unique_ptr<Tray> m_tray;
    std::unique_ptr<GlobalHotkey> m_hotkey;
    SignalConnection m_automation_started;
    std::vector<SignalConnection> m_session_connections;
    SourceId m_setup_source;
    std::vector<CommandLineAction> m_command_lines;
    SourceId m_command_lines_source;
    std::optional<Error> m_setup_failure;
};

}
