#include "display.h"

#include "base/environment.h"
#include "base/identity.h"
#include "desktop/display_backend.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <X11/extensions/XInput2.h>
#include <gtk-layer-shell/gtk-layer-shell.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace brindlewick::gtk_shell {

namespace {

constexpr char kLayerNamespace[] = "brindlewick";

Error no_x11_display()
{
    const char* display = g_getenv("DISPLAY");
    return Error { std::string("cannot open the X11 display") + (display && *display ? std::string(" ") + display : std::string(" (DISPLAY is not set)")) };
}

// What the compositor's globals tell: whether it offers layer shell, and
// whether it is river (whose control protocol no other compositor offers).
struct CompositorGlobals {
    bool layer_shell { false };
    bool river_control { false };
};

void on_global(void* found, wl_registry*, uint32_t, const char* interface, uint32_t)
{
    auto& globals = *static_cast<CompositorGlobals*>(found);
    if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0)
        globals.layer_shell = true;
    else if (std::strcmp(interface, "zriver_control_v1") == 0)
        globals.river_control = true;
}

void on_global_remove(void*, wl_registry*, uint32_t) { }

// The compositor's globals, asked on a queue of our own so that the events of
// the connection's owner (GDK) stay where they are.
CompositorGlobals compositor_globals(wl_display* connection)
{
    static const wl_registry_listener kListener { on_global, on_global_remove };
    wl_event_queue* queue = wl_display_create_queue(connection);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(connection));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    CompositorGlobals found;
    wl_registry_add_listener(registry, &kListener, &found);
    wl_display_roundtrip_queue(connection, queue);
    wl_registry_destroy(registry);
    wl_event_queue_destroy(queue);
    return found;
}

// The globals of the session's compositor, asked on a connection of their
// own before GTK starts, or nothing when it cannot be reached. GTK started on
// a compositor only to learn that it must use X11 is not quite gone again:
// on weston it warns about the keyboard of a seat that it has not met yet.
std::optional<CompositorGlobals> probe_compositor()
{
    wl_display* connection = wl_display_connect(nullptr);
    if (!connection)
        return std::nullopt;
    CompositorGlobals globals = compositor_globals(connection);
    wl_display_disconnect(connection);
    return globals;
}

bool wayland_session()
{
    const char* display = g_getenv("WAYLAND_DISPLAY");
    return display && *display;
}

Result<std::monostate> start_on_x11()
{
    gdk_set_allowed_backends("x11");
    // WebKit's web process starts GTK of its own, which would take the
    // Wayland display where there is one; it then warns on weston about a
    // seat that it has not met yet, and has no use for a second display.
    own_environment().set_default("GDK_BACKEND", "x11");
    if (!gtk_init_check(nullptr, nullptr))
        return no_x11_display();
    return std::monostate {};
}

// GTK is up on a Wayland display whose layer shell gtk-layer-shell cannot
// use after all: the X11 display (XWayland) takes its place as the default
// one, and the Wayland connection, which nothing has used yet, is closed.
Result<std::monostate> move_to_x11()
{
    gdk_set_allowed_backends("x11");
    GdkDisplay* wayland = gdk_display_get_default();
    GdkDisplay* x11 = gdk_display_open(nullptr);
    if (!x11)
        return no_x11_display();
    gdk_display_manager_set_default_display(gdk_display_manager_get(), x11);
    if (wayland && wayland != x11)
        gdk_display_close(wayland);
    return std::monostate {};
}

// Where the compositor has no layer shell (GNOME, weston), the popup is an
// X11 window through XWayland; the user learns why it may not open at the
// icon, or why nothing opens at all without XWayland.
Result<std::monostate> start_without_layer_shell()
{
    constexpr char kWhy[] = "the Wayland compositor offers no layer shell, so the popup is an X11 window (through XWayland)"
                            " that the compositor places where it likes";
    auto started = start_on_x11();
    if (!started)
        return Error { std::string(kWhy) + ", and " + started.error().message };
    std::fprintf(stderr, "%s: %s\n", kProgramName, kWhy);
    return started;
}

// The program keeps WebKit's web process from the DRM device by default
// (WEBKIT_WEB_RENDER_DEVICE_FILE=/dev/null), which saves the EGL set-up on
// X11. On Wayland a web process without the device draws the page blown up
// after the output's scale changes, and a second view (WebDriver's) not at
// all; there the device stays, unless the user chose otherwise.
void keep_the_render_device_on_wayland()
{
    constexpr char kRenderDevice[] = "WEBKIT_WEB_RENDER_DEVICE_FILE";
    if (own_environment().contains(kRenderDevice))
        g_unsetenv(kRenderDevice);
}

Result<std::monostate> start_on_wayland_layer_shell()
{
    keep_the_render_device_on_wayland();
    return std::monostate {};
}

}

Result<std::monostate> start_gtk()
{
    auto request = parse_backend_request(g_getenv(kBackendVariable));
    if (!request)
        return request.error();
    if (*request == BackendRequest::X11 || (*request == BackendRequest::Automatic && !wayland_session()))
        return start_on_x11();

    auto compositor = probe_compositor();
    if (*request == BackendRequest::Wayland) {
        if (!compositor)
            return Error { std::string("cannot open the Wayland display that ") + kBackendVariable + "=wayland asks for" };
        if (!compositor->layer_shell)
            return Error { std::string(kBackendVariable) + "=wayland: the compositor does not offer the layer-shell protocol, which the popup needs" };
    } else if (!compositor) {
        return start_on_x11();
    } else if (!compositor->layer_shell) {
        return start_without_layer_shell();
    }

    gdk_set_allowed_backends("wayland");
    bool on_wayland = gtk_init_check(nullptr, nullptr) && GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default());
    if (on_wayland && gtk_layer_is_supported())
        return start_on_wayland_layer_shell();
    if (*request == BackendRequest::Wayland)
        return Error { std::string(kBackendVariable) + "=wayland: GTK cannot use the compositor's layer shell, which the popup needs" };
    return on_wayland ? move_to_x11() : start_on_x11();
}

bool uses_layer_shell()
{
    // start_gtk() leaves GTK on Wayland only where layer shell is offered.
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_WAYLAND_DISPLAY(display);
}

std::string session_desktop()
{
    GdkDisplay* display = gdk_display_get_default();
    auto variable = [](const char* name) -> std::string_view {
        const char* value = g_getenv(name);
        return value ? value : "";
    };
    return current_desktop({
        .current_desktop = variable("XDG_CURRENT_DESKTOP"),
        .sway_socket = variable("SWAYSOCK"),
        .hyprland_instance = variable("HYPRLAND_INSTANCE_SIGNATURE"),
        .niri_socket = variable("NIRI_SOCKET"),
        .river_control = display && GDK_IS_WAYLAND_DISPLAY(display) && compositor_globals(gdk_wayland_display_get_wl_display(display)).river_control,
    });
}

bool offers_xembed_tray()
{
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display);
}

StaleFocusOut::StaleFocusOut(GtkWindow* window)
{
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    if (!native || !GDK_IS_X11_WINDOW(native))
        return;
    m_window = native;
    // GDK takes the focus events of XInput 2 where the server has it.
    int event = 0;
    int error = 0;
    if (!XQueryExtension(GDK_WINDOW_XDISPLAY(native), "XInputExtension", &m_xinput, &event, &error))
        m_xinput = -1;
    gdk_window_add_filter(m_window, on_event, this);
}

StaleFocusOut::~StaleFocusOut()
{
    if (m_window)
        gdk_window_remove_filter(m_window, on_event, this);
}

void StaleFocusOut::showing()
{
    if (m_window)
        m_shown = NextRequest(GDK_WINDOW_XDISPLAY(m_window));
}

bool StaleFocusOut::stale() const
{
    // Serials wrap around: the difference tells which came first.
    return m_window && m_shown != 0 && static_cast<long>(m_focus_out - m_shown) < 0;
}

GdkFilterReturn StaleFocusOut::on_event(GdkXEvent* native, GdkEvent*, gpointer self) noexcept
{
    auto& stale = *static_cast<StaleFocusOut*>(self);
    auto* event = static_cast<XEvent*>(native);
    bool focus_out = event->type == FocusOut
        || (event->type == GenericEvent && event->xcookie.extension == stale.m_xinput && event->xcookie.evtype == XI_FocusOut);
    if (focus_out)
        stale.m_focus_out = event->xany.serial;
    return GDK_FILTER_CONTINUE;
}

void set_user_time(GtkWindow* window, std::uint32_t time)
{
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    // GDK takes the later of this and the time it keeps of its own events
    // for a focus request without a time of its own.
    if (time != 0 && native && GDK_IS_X11_WINDOW(native))
        gdk_x11_window_set_user_time(native, time);
}

void leave_gnome_overview()
{
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return;
    // Setting OverviewActive to false hides the Overview and does nothing
    // when it is not shown, so the call needs no question first and no
    // answer: a desktop without GNOME Shell answers with an error that
    // nothing waits for.
    g_dbus_connection_call(bus, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.gnome.Shell", "OverviewActive", g_variant_new_boolean(FALSE)), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

std::vector<Rect> monitor_geometries(GdkDisplay* display)
{
    std::vector<Rect> geometries;
    for (int i = 0, count = gdk_display_get_n_monitors(display); i < count; ++i) {
        GdkRectangle area {};
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        geometries.push_back(Rect { area.x, area.y, area.width, area.height });
    }
    return geometries;
}

std::optional<Rect> work_area(GdkMonitor* monitor)
{
    if (!monitor)
        return std::nullopt;
    GdkRectangle area {};
    gdk_monitor_get_workarea(monitor, &area);
    return Rect { area.x, area.y, area.width, area.height };
}

std::optional<Point> pointer_position(GdkDisplay* display)
{
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return std::nullopt;
    gint x = 0;
    gint y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return Point { x, y };
}

std::optional<Point> pointer_on_screen(GdkDisplay* display)
{
    if (!GDK_IS_X11_DISPLAY(display))
        return std::nullopt;
    return pointer_position(display);
}

GdkMonitor* likely_clicked_monitor(GdkDisplay* display)
{
    if (auto pointer = pointer_on_screen(display))
        return gdk_display_get_monitor_at_point(display, pointer->x, pointer->y);
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display))
        return primary;
    return gdk_display_get_monitor(display, 0);
}

LayerKeyboard layer_keyboard()
{
    // The first version with on-demand keyboard interactivity.
    constexpr guint kOnDemandVersion = 4;
    guint version = gtk_layer_get_protocol_version();
    if (const char* forced = g_getenv("BRINDLEWICK_LAYER_SHELL_VERSION"); forced && std::strcmp(forced, "3") == 0)
        version = std::min(version, 3u);
    return version >= kOnDemandVersion ? LayerKeyboard::OnDemand : LayerKeyboard::ExclusiveWithOutsidePress;
}

namespace {

GtkLayerShellKeyboardMode keyboard_mode_when_shown()
{
    // Exclusive holds the keyboard only while the surface is mapped: a
    // hidden popup keeps nothing from other windows.
    return layer_keyboard() == LayerKeyboard::OnDemand ? GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND : GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE;
}

// The top layer (above windows, below full-screen ones), or with an
// outside-press catcher the overlay layer, so that the catcher on the top
// layer is always below the popup.
GtkLayerShellLayer popup_layer()
{
    return layer_keyboard() == LayerKeyboard::OnDemand ? GTK_LAYER_SHELL_LAYER_TOP : GTK_LAYER_SHELL_LAYER_OVERLAY;
}

}

void make_layer_surface(GtkWindow* window)
{
    gtk_layer_init_for_window(window);
    gtk_layer_set_namespace(window, kLayerNamespace);
    gtk_layer_set_layer(window, popup_layer());
    // Zero: the popup reserves no room of its own, and the compositor keeps
    // it inside what the panels leave free.
    gtk_layer_set_exclusive_zone(window, 0);
    // Anchored to the top edge alone, the compositor centres it.
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
    // On demand: the keyboard comes with the map (sway does so; elsewhere
    // gtk_window_present_with_time() asks for it through xdg-activation) and
    // goes when the user turns to another window, which is the focus loss
    // that hides the popup. Where only exclusive is offered, it is set
    // without asking for on demand first, which gtk-layer-shell would
    // refuse with a warning.
    gtk_layer_set_keyboard_mode(window, keyboard_mode_when_shown());
}

namespace {

// The popup's catcher, kept on the popup's window.
constexpr char kCatcherKey[] = "brindlewick-outside-press-catcher";

GtkWidget* catcher_of(GtkWindow* popup)
{
    return popup ? static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(popup), kCatcherKey)) : nullptr;
}

gboolean draw_nothing(GtkWidget*, cairo_t* cairo, gpointer) noexcept
{
    cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cairo, 0, 0, 0, 0);
    cairo_paint(cairo);
    return TRUE;
}

}

void make_outside_press_catcher(GtkWindow* window, GtkWindow* popup)
{
    // The catcher lives as long as the popup (the web window owns both), so
    // the popup's data may point to it without a reference.
    g_object_set_data(G_OBJECT(popup), kCatcherKey, window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window))))
        gtk_widget_set_visual(GTK_WIDGET(window), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    // A signal of the catcher on the catcher itself, with no data: it goes
    // with the window.
    g_signal_connect(window, "draw", G_CALLBACK(draw_nothing), nullptr);
    gtk_widget_add_events(GTK_WIDGET(window), GDK_BUTTON_PRESS_MASK);

    gtk_layer_init_for_window(window);
    gtk_layer_set_namespace(window, "brindlewick-outside");
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_TOP);
    // -1: over the panels too, so that a press on the tray icon while the
    // popup shows hides it, as the press's focus loss would elsewhere.
    gtk_layer_set_exclusive_zone(window, -1);
    for (auto edge : { GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT, GTK_LAYER_SHELL_EDGE_TOP, GTK_LAYER_SHELL_EDGE_BOTTOM })
        gtk_layer_set_anchor(window, edge, TRUE);
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
}

void show_outside_press_catcher(GtkWindow* popup)
{
    GtkWidget* catcher = catcher_of(popup);
    if (!catcher)
        return;
    gtk_layer_set_monitor(GTK_WINDOW(catcher), gtk_layer_get_monitor(popup));
    gtk_widget_show(catcher);
}

std::optional<OutputFit> move_layer_surface(GtkWindow* window, Point position, Size size)
{
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, position.x + size.width / 2, position.y + size.height / 2);
    if (!monitor)
        return std::nullopt;
    GdkRectangle geometry {};
    gdk_monitor_get_geometry(monitor, &geometry);
    Rect output { geometry.x, geometry.y, geometry.width, geometry.height };
    OutputFit fit = fit_to_output(position, size, output);

    // The placement puts the popup against the top or the bottom edge of its
    // output; which one is the edge nearer to the popup's middle. A popup as
    // tall as the output is anchored to both, and the compositor gives it
    // the height between the panels.
    bool top = fit.fills_height || 2 * (fit.rect.y - output.y) + fit.rect.height <= output.height;
    bool bottom = fit.fills_height || !top;
    if (gtk_layer_get_monitor(window) != monitor)
        gtk_layer_set_monitor(window, monitor);
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, top);
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_BOTTOM, bottom);
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_LEFT, fit.rect.x - output.x);
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, 0);
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_BOTTOM, 0);
    return fit;
}

void step_aside(GtkWindow* window)
{
    if (!window || !gtk_layer_is_layer_window(window))
        return;
    // Below the windows: sway tiles the dialog, which has no parent window
    // that it could float over (a layer surface is none), over the whole
    // output, and the popup would cover its buttons.
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_BOTTOM);
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    // The dialog is an ordinary window, below the catcher, and needs the
    // pointer as well.
    if (GtkWidget* catcher = catcher_of(window))
        gtk_widget_hide(catcher);
}

void come_back(GtkWindow* window)
{
    if (!window || !gtk_layer_is_layer_window(window))
        return;
    gtk_layer_set_layer(window, popup_layer());
    gtk_layer_set_keyboard_mode(window, keyboard_mode_when_shown());
    if (gtk_widget_get_visible(GTK_WIDGET(window)))
        show_outside_press_catcher(window);
}

}
