#pragma once

#include "desktop_theme.h"
#include "display.h"
#include "glib_support.h"
#include "manifest/manifest.h"
#include "desktop/popup.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

namespace brindlewick::gtk_shell {

class WebWindow;

// What a web window reports to the application that owns it.
class WebWindowClient {
public:
    // A message the page posted to the bridge. `reply` must be answered.
    virtual void on_bridge_message(WebWindow&, JSCValue* message, WebKitScriptMessageReply* reply) = 0;
    virtual void on_window_event(WebWindow&, WindowEvent) = 0;

protected:
    ~WebWindowClient() = default;
};

// A top-level GTK window created from a window definition, showing the
// application's page in a WebKit view: undecorated, kept above other
// windows, out of the taskbar, transparent where the page paints nothing.
// It is the PopupWindow that the click and focus logic moves, shows and
// hides. The view can only ever show the application's own page.
class WebWindow final : public PopupWindow {
public:
    // Creates the window hidden, with `view` loading the definition's page.
    WebWindow(const WindowDefinition&, GObjectPtr<WebKitWebView> view, WebWindowClient&);
    ~WebWindow() override;

    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    const std::string& label() const { return m_label; }
    GtkWindow* gtk_window() const { return GTK_WINDOW(m_window.get()); }
    WebKitWebView* view() const { return m_view.get(); }

    // Shows `view` in place of the current one, wired to the bridge and
    // loading the page the same way. The automation session uses this to
    // drive the window's page.
    void set_view(GObjectPtr<WebKitWebView> view);

    // How the desktop lets this window be placed.
    Positioning positioning() const;
    // Which way the user's language is written, as GTK took it from the
    // locale.
    TextDirection text_direction() const;

    Result<bool> is_visible() override;
    void hide() override;
    void move_to(Point) override;
    void show() override;
    void focus() override;

private:
    static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self) noexcept;
    static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self) noexcept;
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept;
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self) noexcept;
    static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self) noexcept;
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) noexcept;
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self) noexcept;
    static void on_context_menu_dismissed(WebKitWebView*, gpointer self) noexcept;
    static gboolean on_query_tooltip(GtkWidget*, gint, gint, gboolean, GtkTooltip*, gpointer self) noexcept;
    static void on_scale_factor(GObject*, GParamSpec*, gpointer self) noexcept;
    static void on_hide(GtkWidget*, gpointer self) noexcept;
    static gboolean on_outside_press(GtkWidget*, GdkEventButton*, gpointer self) noexcept;
    static void on_monitors_changed(GdkScreen*, gpointer self) noexcept;

    void report(WindowEvent);
    // Gives the view the size that a layer surface's fit to its output
    // leaves it.
    void take_size(const OutputFit&);

    std::string m_label;
    std::string m_url;
    bool m_transparent { false };
    Size m_size;
    bool m_layer_surface { false };
    WebWindowClient& m_client;
    GObjectPtr<GtkWidget> m_window;
    GObjectPtr<WebKitWebView> m_view;
    SignalConnection m_focus_in;
    SignalConnection m_focus_out;
    SignalConnection m_delete;
    SignalConnection m_decide_policy;
    SignalConnection m_bridge;
    SignalConnection m_terminated;
    SignalConnection m_context_menu;
    SignalConnection m_context_menu_dismissed;
    SignalConnection m_query_tooltip;
    SignalConnection m_scale_factor;
    // Where the layer surface was last asked to go: an output that changes
    // its size while the popup shows fits the popup again from there.
    std::optional<Point> m_placed;
    // Where the layer surface was last put, fitted to its output.
    std::optional<Rect> m_fitted;
    SignalConnection m_monitors_changed;
    // Where the compositor gives the popup only exclusive keyboard (layer
    // shell 3), no focus loss ever comes: a transparent surface below the
    // popup catches a press outside it instead.
    GObjectPtr<GtkWidget> m_outside_catcher;
    SignalConnection m_outside_press;
    SignalConnection m_hide;
    // The desktop's theme, for a tooltip or menu over the page, until the
    // window hides.
    std::optional<DesktopTheme::Hold> m_theme;
    // While a menu of the popup's own shows, the window's loss of focus to it
    // is no loss of focus.
    bool m_own_menu_open { false };
    // The next focus-out is the one that hiding the focused popup brings.
    bool m_focus_out_from_hide { false };
    std::unique_ptr<StaleFocusOut> m_stale_focus_out;
};

// The name of the bridge's script message handler:
// window.webkit.messageHandlers.bridge.postMessage({ cmd, args }).
inline constexpr char kBridgeHandlerName[] = "bridge";

}
