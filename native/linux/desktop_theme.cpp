#include "desktop_theme.h"

#include "base/environment.h"

#include <malloc.h>

extern "C" {
#include "bare_theme_resource.h"
}

namespace brindlewick::gtk_shell {

namespace {

constexpr char kThemeVariable[] = "GTK_THEME";
constexpr char kEmptyTheme[] = "Brindlewick-bare";
constexpr char kThemeProperty[] = "gtk-theme-name";
// On the GtkSettings whose theme this program switches: how many holds want
// the desktop's theme, plus one, so that 0 means "not switched here".
constexpr char kHoldsKey[] = "brindlewick-desktop-theme-holds";
// The trim that follows the desktop's theme's release, while it waits.
constexpr char kTrimKey[] = "brindlewick-desktop-theme-trim";
// GTK frees the old theme's styles as it restyles its widgets, which a
// hidden window does later than the switch.
constexpr guint kTrimDelaySeconds = 2;

std::size_t holds_on(GtkSettings* settings)
{
    return GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(settings), kHoldsKey));
}

void set_holds(GtkSettings* settings, std::size_t holds)
{
    g_object_set_data(G_OBJECT(settings), kHoldsKey, GSIZE_TO_POINTER(holds));
}

void remove_source(gpointer id)
{
    g_source_remove(GPOINTER_TO_UINT(id));
}

gboolean trim(gpointer settings) noexcept
{
    g_object_steal_data(G_OBJECT(settings), kTrimKey);
    // The theme's style data was spread over the heap between what stays;
    // without the trim its freed pages stay with the process.
    malloc_trim(0);
    return G_SOURCE_REMOVE;
}

// Trims once the old theme's styles are gone; setting the data again (or
// clearing it) removes a trim that still waits.
void trim_later(GtkSettings* settings)
{
    guint id = g_timeout_add_seconds(kTrimDelaySeconds, trim, settings);
    g_object_set_data_full(G_OBJECT(settings), kTrimKey, GUINT_TO_POINTER(id), remove_source);
}

void forget_trim(GtkSettings* settings)
{
    g_object_set_data(G_OBJECT(settings), kTrimKey, nullptr);
}

// Names the desktop's theme again: the one its settings service gives
// (XSETTINGS, or GSettings on Wayland) or else settings.ini's or GTK's own.
void load_desktop_theme(GtkSettings* settings)
{
    GValue name = G_VALUE_INIT;
    g_value_init(&name, G_TYPE_STRING);
    GdkScreen* screen = gdk_screen_get_default();
    if (screen && gdk_screen_get_setting(screen, kThemeProperty, &name) && g_value_get_string(&name))
        g_object_set_property(G_OBJECT(settings), kThemeProperty, &name);
    else
        gtk_settings_reset_property(settings, kThemeProperty);
    g_value_unset(&name);
}

}

void DesktopTheme::start_empty()
{
    // GTK reads GTK_THEME when it first styles a widget, and it names the
    // theme before any setting does. take_over() takes the variable back, so
    // that the desktop's theme can be loaded later.
    if (own_environment().set_default(kThemeVariable, kEmptyTheme))
        brindlewick_bare_theme_register_resource();
}

void DesktopTheme::take_over()
{
    if (!own_environment().contains(kThemeVariable) || !g_getenv(kThemeVariable))
        return;
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings)
        return;
    // A theme name the program sets wins over the desktop's (XSETTINGS,
    // settings.ini).
    g_object_set(settings, kThemeProperty, kEmptyTheme, nullptr);
    g_unsetenv(kThemeVariable);
    set_holds(settings, 1);
}

DesktopTheme::Hold::Hold()
{
    GtkSettings* settings = gtk_settings_get_default();
    std::size_t holds = settings ? holds_on(settings) : 0;
    if (holds == 0)
        return;
    m_settings = GTK_SETTINGS(g_object_ref(settings));
    set_holds(settings, holds + 1);
    if (holds == 1) {
        forget_trim(settings);
        load_desktop_theme(settings);
    }
}

DesktopTheme::Hold::~Hold()
{
    if (!m_settings)
        return;
    std::size_t holds = holds_on(m_settings);
    set_holds(m_settings, holds - 1);
    if (holds == 2) {
        g_object_set(m_settings, kThemeProperty, kEmptyTheme, nullptr);
        trim_later(m_settings);
    }
    g_object_unref(m_settings);
}

}
