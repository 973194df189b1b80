#include "web_window.h"

#include "display.h"
#include "page_scheme.h"
#include "bridge/permissions.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace brindlewick::gtk_shell {

WebWindow::WebWindow(const WindowDefinition& definition, GObjectPtr<WebKitWebView> view, WebWindowClient& client)
    : m_label(definition.label)
    , m_url(page_url(definition.url))
    , m_transparent(definition.transparent)
    , m_size { static_cast<std::int32_t>(definition.width), static_cast<std::int32_t>(definition.height) }
    , m_client(client)
    , m_window(GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL)))
{
    GtkWindow* window = gtk_window();
    gtk_window_set_title(window, definition.title.c_str());
    gtk_window_set_default_size(window, static_cast<gint>(definition.width), static_cast<gint>(definition.height));
    gtk_window_set_resizable(window, definition.resizable);
    gtk_window_set_decorated(window, definition.decorations);
    gtk_window_set_keep_above(window, definition.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, definition.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, definition.skip_taskbar);
    gtk_window_set_focus_on_map(window, definition.focus);
    gtk_window_set_accept_focus(window, definition.focusable);
    // The application's windows are popups of its tray icon, not documents:
    // window managers then neither decorate nor tile them.
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_position(window, GTK_WIN_POS_NONE);
    // Where the compositor places ordinary windows itself, the popup is a
    // layer surface, which the program may put at an edge of an output.
    m_layer_surface = uses_layer_shell();
    if (m_layer_surface) {
        make_layer_surface(window);
        if (layer_keyboard() == LayerKeyboard::ExclusiveWithOutsidePress) {
            m_outside_catcher = GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
            make_outside_press_catcher(GTK_WINDOW(m_outside_catcher.get()), window);
            m_outside_press = SignalConnection(m_outside_catcher.get(), "button-press-event", G_CALLBACK(on_outside_press), this);
        }
        m_monitors_changed = SignalConnection(gtk_widget_get_screen(m_window.get()), "monitors-changed", G_CALLBACK(on_monitors_changed), this);
    }
    m_hide = SignalConnection(m_window.get(), "hide", G_CALLBACK(on_hide), this);

    if (definition.transparent) {
        // Without an RGBA visual (no compositing), the page's transparent
        // parts show black corners, but the window still works.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(m_window.get())))
            gtk_widget_set_visual(m_window.get(), visual);
        gtk_widget_set_app_paintable(m_window.get(), TRUE);
    }

    m_focus_in = SignalConnection(m_window.get(), "focus-in-event", G_CALLBACK(on_focus_in), this);
    m_focus_out = SignalConnection(m_window.get(), "focus-out-event", G_CALLBACK(on_focus_out), this);
    m_delete = SignalConnection(m_window.get(), "delete-event", G_CALLBACK(on_delete), this);
    m_scale_factor = SignalConnection(m_window.get(), "notify::scale-factor", G_CALLBACK(on_scale_factor), this);

    set_view(std::move(view));
    gtk_widget_set_size_request(GTK_WIDGET(m_view.get()), static_cast<gint>(definition.width), static_cast<gint>(definition.height));
    // The native window exists from the start, hidden, so that the first
    // show only has to map it.
    gtk_widget_realize(m_window.get());
    m_stale_focus_out = std::make_unique<StaleFocusOut>(window);
}

WebWindow::~WebWindow()
{
    m_focus_in.disconnect();
    m_focus_out.disconnect();
    m_delete.disconnect();
    m_decide_policy.disconnect();
    m_bridge.disconnect();
    m_terminated.disconnect();
    m_context_menu.disconnect();
    m_context_menu_dismissed.disconnect();
    m_scale_factor.disconnect();
    m_monitors_changed.disconnect();
    m_outside_press.disconnect();
    m_hide.disconnect();
    m_stale_focus_out.reset();
    if (m_outside_catcher)
        gtk_widget_destroy(m_outside_catcher.get());
    gtk_widget_destroy(m_window.get());
}

void WebWindow::set_view(GObjectPtr<WebKitWebView> view)
{
    GtkWidget* widget = GTK_WIDGET(view.get());
    m_decide_policy = SignalConnection(view.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
    m_terminated = SignalConnection(view.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    m_context_menu = SignalConnection(view.get(), "context-menu", G_CALLBACK(on_context_menu), this);
    m_context_menu_dismissed = SignalConnection(view.get(), "context-menu-dismissed", G_CALLBACK(on_context_menu_dismissed), this);
    // The view asks for a tooltip only while the page has one to show.
    m_query_tooltip = SignalConnection(view.get(), "query-tooltip", G_CALLBACK(on_query_tooltip), this);
    m_own_menu_open = false;

    // Connected before the handler name is registered, so that no message
    // can arrive unseen.
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view.get());
    m_bridge = SignalConnection(content, "script-message-with-reply-received::bridge", G_CALLBACK(on_bridge_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandlerName, nullptr);

    if (m_transparent) {
        GdkRGBA clear { 0, 0, 0, 0 };
        webkit_web_view_set_background_color(view.get(), &clear);
    }

    if (m_view) {
        gint width = -1;
        gint height = -1;
        gtk_widget_get_size_request(GTK_WIDGET(m_view.get()), &width, &height);
        gtk_widget_set_size_request(widget, width, height);
        gtk_container_remove(GTK_CONTAINER(m_window.get()), GTK_WIDGET(m_view.get()));
    }
    m_view = std::move(view);
    gtk_container_add(GTK_CONTAINER(m_window.get()), widget);
    gtk_widget_show(widget);
    // The page's search field needs the keyboard as soon as the window shows.
    gtk_widget_grab_focus(widget);
    webkit_web_view_load_uri(m_view.get(), m_url.c_str());
}

Result<bool> WebWindow::is_visible()
{
    return static_cast<bool>(gtk_widget_get_visible(m_window.get()));
}

void WebWindow::hide()
{
    // A focused window loses the focus when it hides, but the focus-out
    // comes later: after a show that follows at once (a toggle pressed twice
    // in quick succession), it would read as a loss of focus of the shown
    // popup, which hides it again.
    m_focus_out_from_hide = gtk_window_has_toplevel_focus(gtk_window());
    gtk_widget_hide(m_window.get());
}

Positioning WebWindow::positioning() const
{
    return m_layer_surface ? Positioning::OutputEdge : Positioning::WorkArea;
}

TextDirection WebWindow::text_direction() const
{
    return gtk_widget_get_direction(m_window.get()) == GTK_TEXT_DIR_RTL ? TextDirection::RightToLeft : TextDirection::LeftToRight;
}

void WebWindow::move_to(Point point)
{
    if (m_layer_surface) {
        m_placed = point;
        auto fit = move_layer_surface(gtk_window(), point, m_size);
        if (fit)
            take_size(*fit);
        m_fitted = fit ? std::optional(fit->rect) : std::nullopt;
        return;
    }
    gtk_window_move(gtk_window(), point.x, point.y);
    // GTK applies the move to a hidden window only at its next layout,
    // which may come after the window is shown again: it would appear for a
    // frame where it was last shown. Moving the hidden X window itself puts
    // it in place before it is mapped.
    GtkWidget* widget = m_window.get();
    if (GdkWindow* window = gtk_widget_get_window(widget); window && !gtk_widget_get_visible(widget))
        gdk_window_move(window, point.x, point.y);
}

void WebWindow::show()
{
    // GNOME Shell runs the program through XWayland (it has no layer
    // shell), and maps a window behind its Overview.
    if (!m_layer_surface)
        leave_gnome_overview();
    // The catcher first, so that the popup maps over it.
    if (m_outside_catcher && !gtk_widget_get_visible(m_window.get()))
        show_outside_press_catcher(gtk_window());
    if (!gtk_widget_get_visible(m_window.get()))
        m_stale_focus_out->showing();
    gtk_widget_show(m_window.get());
}

void WebWindow::on_hide(GtkWidget*, gpointer self) noexcept
{
    auto& window = *static_cast<WebWindow*>(self);
    if (window.m_outside_catcher)
        gtk_widget_hide(window.m_outside_catcher.get());
    window.m_theme.reset();
}

gboolean WebWindow::on_outside_press(GtkWidget*, GdkEventButton*, gpointer self) noexcept
{
    try {
        // The press that would have taken the focus elsewhere.
        static_cast<WebWindow*>(self)->report(WindowEvent::FocusLost);
    } catch (...) {
    }
    return TRUE;
}

void WebWindow::take_size(const OutputFit& fit)
{
    // A popup that fills the output's height gets its height from the
    // compositor, which may be less than the output's (its panels): the view
    // asks for no more than a search field and a few rows.
    constexpr gint kLeastHeight = 120;
    gint height = fit.fills_height ? std::min<gint>(kLeastHeight, fit.rect.height) : fit.rect.height;
    gtk_widget_set_size_request(GTK_WIDGET(m_view.get()), fit.rect.width, height);
    // A window that is not resizable keeps the size it asks for, whatever
    // size the compositor gives it.
    gtk_window_set_resizable(gtk_window(), fit.fills_height);
    gtk_window_resize(gtk_window(), fit.rect.width, fit.rect.height);
}

void WebWindow::on_monitors_changed(GdkScreen*, gpointer self) noexcept
{
    // An output that changes its size or scale while the popup shows would
    // leave it where it was: outside a smaller output, where nobody sees a
    // popup that the program counts as shown.
    auto& window = *static_cast<WebWindow*>(self);
    if (!window.m_placed || !gtk_widget_get_visible(window.m_window.get()))
        return;
    std::optional<Rect> before = window.m_fitted;
    window.move_to(*window.m_placed);
    if (window.m_fitted == before)
        return;
    // The new place reaches the compositor with the surface's next frame,
    // and GTK draws that frame only once the compositor has shown the last
    // one. A surface that the change left outside its output is shown by
    // nobody: it would wait there for ever. Mapped again, it starts afresh
    // in the new place.
    window.hide();
    window.show();
    window.focus();
}

void WebWindow::on_scale_factor(GObject*, GParamSpec*, gpointer self) noexcept
{
    // A scale change reaches a layer surface when it maps on an output of
    // the new scale. WebKit then draws the page's last picture scaled up,
    // blurred, and keeps it so until the page's layout changes; a zoom step
    // there and back lays the page out again at the new scale.
    auto* view = static_cast<WebWindow*>(self)->m_view.get();
    double zoom = webkit_web_view_get_zoom_level(view);
    webkit_web_view_set_zoom_level(view, zoom * 1.01);
    webkit_web_view_set_zoom_level(view, zoom);
}

void WebWindow::focus()
{
    // The time of the click that asked for the window, so that the window
    // manager's focus stealing prevention lets the popup take the focus.
    gtk_window_present_with_time(gtk_window(), gtk_get_current_event_time());
}

void WebWindow::report(WindowEvent event)
{
    m_client.on_window_event(*this, event);
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self) noexcept
{
    try {
        static_cast<WebWindow*>(self)->report(WindowEvent::FocusGained);
    } catch (...) {
    }
    return FALSE;
}

gboolean WebWindow::on_focus_out(GtkWidget* widget, GdkEventFocus*, gpointer self) noexcept
{
    try {
        // Hiding a focused window makes the X server take its focus away
        // too; that is the result of a hide, not a loss of focus while shown.
        // The popup's own menu takes the keyboard while it shows; that is
        // part of using the popup, not a loss of focus.
        auto& window = *static_cast<WebWindow*>(self);
        bool from_hide = std::exchange(window.m_focus_out_from_hide, false) || window.m_stale_focus_out->stale();
        auto event = !from_hide && gtk_widget_get_visible(widget) && !window.m_own_menu_open ? WindowEvent::FocusLost : WindowEvent::Other;
        window.report(event);
    } catch (...) {
    }
    return FALSE;
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept
{
    // Closing the popup (Alt+F4 in most window managers) only hides it; the
    // application lives in the tray and has no window to lose.
    static_cast<WebWindow*>(self)->hide();
    return TRUE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) noexcept
{
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        // Only the application's own page may ever run in the view: the
        // bridge trusts whatever the view shows.
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        if (uri && is_local_url(uri))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    default:
        return FALSE;
    }
}

gboolean WebWindow::on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self) noexcept
{
    try {
        static_cast<WebWindow*>(self)->m_client.on_bridge_message(*static_cast<WebWindow*>(self), message, reply);
    } catch (...) {
        // on_bridge_message answers every call itself, also when it fails.
    }
    return TRUE;
}

gboolean WebWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer self) noexcept
{
    // Only the search field has a menu, and only cut, copy and paste in it:
    // the page is no document to navigate, reload or inspect.
    if (!webkit_hit_test_result_context_is_editable(hit))
        return TRUE;
    try {
    std::vector<WebKitContextMenuItem*> dropped;
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
        auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
        switch (webkit_context_menu_item_get_stock_action(entry)) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
            break;
        default:
            dropped.push_back(entry);
        }
    }
    for (auto* entry : dropped)
        webkit_context_menu_remove(menu, entry);
    if (webkit_context_menu_get_n_items(menu) == 0)
        return TRUE;
    } catch (...) {
        return TRUE;
    }
    auto& window = *static_cast<WebWindow*>(self);
    window.m_own_menu_open = true;
    if (!window.m_theme)
        window.m_theme.emplace();
    return FALSE;
}

void WebWindow::on_context_menu_dismissed(WebKitWebView*, gpointer self) noexcept
{
    static_cast<WebWindow*>(self)->m_own_menu_open = false;
}

gboolean WebWindow::on_query_tooltip(GtkWidget*, gint, gint, gboolean, GtkTooltip*, gpointer self) noexcept
{
    // Runs before the view's own handler, which fills the tooltip in.
    auto& window = *static_cast<WebWindow*>(self);
    if (!window.m_theme)
        window.m_theme.emplace();
    return FALSE;
}

void WebWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) noexcept
{
    // A crashed page would leave the popup empty until the application is
    // restarted; loading it again is the only way back.
    webkit_web_view_load_uri(view, static_cast<WebWindow*>(self)->m_url.c_str());
}

}
