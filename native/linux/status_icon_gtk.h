#pragma once

#include "glib_support.h"
#include "base/result.h"
#include "desktop/tray_icon.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <span>

namespace brindlewick::gtk_shell {

// The tray icon as an XEmbed tray item (GtkStatusIcon), for panels that host
// such a tray: trayer, stalonetray, xfce4-panel, LXPanel, MATE. Button events
// arrive with the button and whether it went down or up; the icon's
// rectangle comes from the tray that embeds it.
class StatusIconGtk final : public TrayIcon {
public:
    // `rgba` is a square image of `side` × `side` pixels, 8 bits per channel
    // in the order red, green, blue, alpha, rows from top to bottom.
    static Result<std::unique_ptr<StatusIconGtk>> create(std::span<const std::uint8_t> rgba, int side, Delegate&);

    ~StatusIconGtk() override;

    std::optional<IconPlace> place() const override;

    // Whether a tray has taken the icon.
    bool shown() const override;

private:
    StatusIconGtk(GtkStatusIcon*, Delegate&);

    static gboolean on_button_press(GtkStatusIcon*, GdkEventButton*, gpointer self) noexcept;
    static gboolean on_button_release(GtkStatusIcon*, GdkEventButton*, gpointer self) noexcept;
    void report(const GdkEventButton&);

    GObjectPtr<GtkStatusIcon> m_icon;
    Delegate& m_delegate;
    SignalConnection m_press;
    SignalConnection m_release;
};

}
