#include "desktop_theme.h"

#include "base/environment.h"
#include "glib_support.h"

#include <gtk/gtk.h>
#include <malloc.h>

extern "C" {
#include "bare_theme_resource.h"
}

namespace brindlewick::gtk_shell {

namespace {

constexpr char kThemeVariable[] = "GTK_THEME";
constexpr char kEmptyTheme[] = "Brindlewick-bare";
constexpr char kThemeProperty[] = "gtk-theme-name";
// GTK frees the old theme's styles as it restyles its widgets, which a
// hidden window does later than the switch.
constexpr guint kTrimDelaySeconds = 2;

// The switch this program made: the settings whose theme it names (none
// when it did not switch), how many holds want the desktop's theme there,
// and the trim that follows the desktop's theme's release, while it waits.
struct ThemeSwitch {
    GtkSettings* settings = nullptr;
    std::size_t holds = 0;
    SourceId trim;
};

ThemeSwitch& theme_switch()
{
    static ThemeSwitch state;
    return state;
}

gboolean trim(gpointer) noexcept
{
    theme_switch().trim.forget();
    // The theme's style data was spread over the heap between what stays;
    // without the trim its freed pages stay with the process.
    malloc_trim(0);
    return G_SOURCE_REMOVE;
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
    theme_switch().settings = settings;
}

DesktopTheme::Hold::Hold()
{
    ThemeSwitch& state = theme_switch();
    if (!state.settings)
        return;
    m_counted = true;
    if (state.holds++ == 0) {
        state.trim.reset();
        load_desktop_theme(state.settings);
    }
}

DesktopTheme::Hold::~Hold()
{
    if (!m_counted)
        return;
    ThemeSwitch& state = theme_switch();
    if (--state.holds == 0) {
        g_object_set(state.settings, kThemeProperty, kEmptyTheme, nullptr);
        state.trim = SourceId(g_timeout_add_seconds(kTrimDelaySeconds, trim, nullptr));
    }
}

}
