#include "status_icon_gtk.h"

#include "base/identity.h"
#include "display.h"

// GtkStatusIcon is deprecated in GTK 3 in favour of StatusNotifierItem, yet it
// is the only way to reach the XEmbed trays that many panels still offer.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace brindlewick::gtk_shell {

Result<std::unique_ptr<StatusIconGtk>> StatusIconGtk::create(std::span<const std::uint8_t> rgba, int side, Delegate& delegate)
{
    if (side <= 0 || rgba.size() != static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4)
        return Error { "the tray icon image is not a square RGBA image" };

    // The pixbuf gets its own copy of the pixels, so the icon never depends on
    // the lifetime of the image it was made from.
    g_autoptr(GBytes) pixels = g_bytes_new(rgba.data(), rgba.size());
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, side, side, side * 4));
    if (!pixbuf)
        return Error { "could not create the tray icon image" };

    GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(pixbuf.get());
    if (!icon)
        return Error { "could not create the tray icon" };
    return std::unique_ptr<StatusIconGtk>(new StatusIconGtk(icon, delegate));
}

StatusIconGtk::StatusIconGtk(GtkStatusIcon* icon, Delegate& delegate)
    : m_icon(GObjectPtr<GtkStatusIcon>::adopt(icon))
    , m_delegate(delegate)
    , m_press(icon, "button-press-event", G_CALLBACK(on_button_press), this)
    , m_release(icon, "button-release-event", G_CALLBACK(on_button_release), this)
{
    // No gtk_status_icon_set_name(): on an icon that is already shown (and
    // so realized) it unrealizes and realizes the tray window again while
    // the window's first configure request is outstanding, and GTK then
    // thaws updates it never froze (a Gdk-CRITICAL on every start). The
    // window's class is the program's name anyway.
    gtk_status_icon_set_title(icon, "");
    gtk_status_icon_set_has_tooltip(icon, FALSE);
    gtk_status_icon_set_visible(icon, TRUE);
}

StatusIconGtk::~StatusIconGtk()
{
    // The signal connections go with their members, before the icon.
    if (m_icon)
        gtk_status_icon_set_visible(m_icon.get(), FALSE);
}

bool StatusIconGtk::shown() const
{
    return gtk_status_icon_is_embedded(m_icon.get());
}

std::optional<IconPlace> StatusIconGtk::place() const
{
    GdkScreen* screen = nullptr;
    GdkRectangle area {};
    if (!gtk_status_icon_get_geometry(m_icon.get(), &screen, &area, nullptr) || !screen)
        return std::nullopt;

    GdkDisplay* display = gdk_screen_get_display(screen);
    return IconPlace { Rect { area.x, area.y, area.width, area.height },
        work_area(gdk_display_get_monitor_at_point(display, area.x + area.width / 2, area.y + area.height / 2)) };
}

static std::optional<MouseButton> mouse_button(guint button)
{
    switch (button) {
    case GDK_BUTTON_PRIMARY:
        return MouseButton::Left;
    case GDK_BUTTON_MIDDLE:
        return MouseButton::Middle;
    case GDK_BUTTON_SECONDARY:
        return MouseButton::Right;
    default:
        // Buttons 4 to 7 are scroll steps on X11, and 8 and 9 are back and
        // forward; none of them is a click on the icon.
        return std::nullopt;
    }
}

void StatusIconGtk::report(const GdkEventButton& event)
{
    auto button = mouse_button(event.button);
    if (!button)
        return;
    IconEvent icon_event { IconEvent::Kind::Click, *button, ButtonState::Down };
    switch (event.type) {
    case GDK_BUTTON_PRESS:
        break;
    case GDK_BUTTON_RELEASE:
        icon_event.state = ButtonState::Up;
        break;
    case GDK_2BUTTON_PRESS:
        // GDK reports the second press of a double click twice: as a plain
        // press, then as this one. Only the latter is the double click.
        icon_event.kind = IconEvent::Kind::DoubleClick;
        break;
    default:
        return;
    }
    m_delegate.on_icon_event(*this, icon_event);
}

gboolean StatusIconGtk::on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer self) noexcept
{
    try {
        static_cast<StatusIconGtk*>(self)->report(*event);
    } catch (...) {
        // Nothing can be done about a failed click; the next one starts afresh.
    }
    return TRUE;
}

gboolean StatusIconGtk::on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer self) noexcept
{
    try {
        static_cast<StatusIconGtk*>(self)->report(*event);
    } catch (...) {
    }
    return TRUE;
}

}

G_GNUC_END_IGNORE_DEPRECATIONS
