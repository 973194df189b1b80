#pragma once

#include "desktop/popup.h"
#include "base/result.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brindlewick::gtk_shell {

// Starts GTK on the display backend that lets the popup open at the tray
// icon. Under Wayland that is GDK's Wayland backend where the compositor
// offers the layer-shell protocol (wlroots compositors such as sway, KDE
// Plasma), with the popup as a layer surface; everywhere else (X11
// sessions, GNOME's Wayland session) it is the X11 backend, through XWayland
// under Wayland, since only there can a program place its own window.
// BRINDLEWICK_BACKEND=x11|wayland forces either.
Result<std::monostate> start_gtk();

// Whether the application's windows are layer-shell surfaces: GTK runs on
// Wayland (start_gtk() leaves it there only where layer shell is offered).
bool uses_layer_shell();

// The session's desktop as XDG_CURRENT_DESKTOP names it, or as the
// compositor's traces name it where the variable is not set (see
// current_desktop()).
std::string session_desktop();

// Whether the display has an XEmbed system tray at all: X11 has, Wayland has
// not (there the StatusNotifierItem is the only tray icon).
bool offers_xembed_tray();

// Tells the window manager that the user's last action with `window` was
// at `time` (in the X server's clock), for the next show and focus request
// of the window to count from: its focus stealing prevention gives the
// focus to a window asked for by the user's latest input. Nothing on
// Wayland, or for time 0.
void set_user_time(GtkWindow* window, std::uint32_t time);

// Tells, on X11, whether the focus-out that GTK reports now was sent before
// the window's latest show. The X server sends the focus-out of a hide when
// it unmaps the window, but the program may read it only after a show that
// followed at once (a toggle pressed twice in quick succession), when it
// would pass for a loss of focus of the shown window. The X requests are
// numbered, and each event carries the number of the last request the
// server had done: an event numbered before the show's map request came
// before the show. On Wayland it never tells a focus-out stale.
class StaleFocusOut {
public:
    // `window` must be realized.
    explicit StaleFocusOut(GtkWindow* window);
    ~StaleFocusOut();
    StaleFocusOut(const StaleFocusOut&) = delete;
    StaleFocusOut& operator=(const StaleFocusOut&) = delete;

    // Called just before the window is shown.
    void showing();
    // Whether the focus-out that GTK reports now came before the latest show.
    bool stale() const;

private:
    static GdkFilterReturn on_event(GdkXEvent*, GdkEvent*, gpointer self) noexcept;

    GdkWindow* m_window { nullptr };
    int m_xinput { -1 };
    unsigned long m_shown { 0 };
    unsigned long m_focus_out { 0 };
};

// Asks GNOME Shell to leave its Overview, if it shows it: a window that
// maps then is behind the Overview, where the user cannot see it. Nothing
// happens on other desktops (no org.gnome.Shell on the session bus).
void leave_gnome_overview();

// The rectangles of the display's monitors, in logical pixels.
std::vector<Rect> monitor_geometries(GdkDisplay*);

// The work area of `monitor` (on Wayland, GDK knows no panels: the whole
// output), or nothing without a monitor.
std::optional<Rect> work_area(GdkMonitor*);

// Where the display's pointer is, as GDK last knew it; nothing without a
// pointer.
std::optional<Point> pointer_position(GdkDisplay*);

// Where the pointer is on the whole screen, where GDK can know it (X11); a
// Wayland client sees the pointer only over its own surfaces.
std::optional<Point> pointer_on_screen(GdkDisplay*);

// The monitor a click most likely came from when nothing says which: the
// one under the pointer where that is known, else the primary one, else the
// first.
GdkMonitor* likely_clicked_monitor(GdkDisplay*);

// How a layer surface gets the keyboard. Layer shell 4 and later can give it
// on demand: the popup has it when it maps and loses it when the user turns
// to another window, which is the focus loss that hides it. Version 3 (KWin
// 5.27) knows only exclusive keyboard, which no focus loss ends: the popup
// then hides on a pointer press outside it, which a transparent surface
// below it catches. BRINDLEWICK_LAYER_SHELL_VERSION=3 takes a later version
// for version 3 (for tests).
enum class LayerKeyboard { OnDemand, ExclusiveWithOutsidePress };
LayerKeyboard layer_keyboard();

// Makes `window`, not yet realized, the popup's layer-shell surface:
// reserving no room, with the keyboard when shown (see LayerKeyboard), at
// the top centre of the output until move_layer_surface() says otherwise.
// It is on the top layer (above windows, below full-screen ones), or with
// an outside-press catcher on the overlay layer, so that the catcher on the
// top layer is always below it.
void make_layer_surface(GtkWindow*);

// Makes `catcher`, not yet realized, a transparent layer surface over the
// whole output, panels included, on the top layer, without the keyboard:
// the catcher of pointer presses outside the layer surface `popup`. It is
// shown with show_outside_press_catcher() and goes with the popup; it keeps
// out of the way of a dialog that the popup lends the keyboard to.
void make_outside_press_catcher(GtkWindow* catcher, GtkWindow* popup);

// Shows the catcher of `popup`, if it has one, on the popup's output.
void show_outside_press_catcher(GtkWindow* popup);

// Puts the layer surface `window` of size `size` where its top-left corner
// would be `position`, in the desktop's logical pixels: on the output that
// holds the point, against the top or bottom edge that the position lies on,
// at the position's distance from the output's left edge, and fitted to the
// output (see fit_to_output()), which the returned fit tells; nothing
// without an output there. The compositor keeps it off the panels on that
// edge. It may be called while the window shows, on the same output.
std::optional<OutputFit> move_layer_surface(GtkWindow*, Point position, Size size);

// While a dialog of the popup's own (the folder picker) shows, the popup
// steps aside: below the windows, so that it covers no part of the dialog,
// and without the keyboard, which a compositor may otherwise keep on a
// focused layer surface even when a new window maps (sway 1.7 does). It
// comes back on top with the keyboard when the dialog has closed. Both do
// nothing for a window that is no layer surface: there the dialog is a
// window of the popup's, above it.
void step_aside(GtkWindow*);
void come_back(GtkWindow*);

}
