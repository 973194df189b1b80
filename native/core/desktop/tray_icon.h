#pragma once

#include "desktop/popup.h"

#include <optional>

namespace brindlewick {

// Where a tray icon is on screen, in logical pixels: the icon's own
// rectangle (or a click point as a rectangle of size 0) and the work area of
// the monitor that shows it, when the desktop reports one. A tray that was
// clicked without saying where has no `icon`; `work_area` is then that of
// the monitor the click most likely came from.
struct IconPlace {
    std::optional<Rect> icon;
    std::optional<Rect> work_area;
    // Without `icon`: the edge of the work area that holds the tray's panel,
    // where the desktop tells it (the top edge where it does not).
    std::optional<Edge> panel_edge {};
};

// Where the popup's top-left corner goes for a click on the icon at `place`:
// place_popup() for a known icon or click point, else the tray's end of the
// work area's panel.
Point place_popup(const IconPlace& place, Positioning, TextDirection, Size popup = { kPopupWidth, kPopupHeight });

// The application's icon in the desktop's system tray. Each kind of tray a
// shell supports (on Linux: StatusNotifierItem over D-Bus and the XEmbed tray
// of GtkStatusIcon) implements this class and reports what happens to the
// icon to its Delegate.
class TrayIcon {
public:
    class Delegate {
    public:
        // A press, release or double click on the icon.
        virtual void on_icon_event(TrayIcon&, const IconEvent&) = 0;

        // The tray behind this icon turned out not to be usable; the owner
        // may fall back to another kind of tray icon.
        virtual void on_tray_unavailable(TrayIcon&) { }

        // A host has taken the icon and shows it.
        virtual void on_tray_available(TrayIcon&) { }

    protected:
        ~Delegate() = default;
    };

    virtual ~TrayIcon() = default;

    // Where the icon is now, or nothing while no tray shows it.
    virtual std::optional<IconPlace> place() const = 0;

    // Whether a tray shows the icon now.
    virtual bool shown() const = 0;
};

}
