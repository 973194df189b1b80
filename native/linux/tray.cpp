#include "tray.h"

#include "display.h"
#include "base/identity.h"
#include "status_icon_gtk.h"
#include "status_notifier_item.h"

#include <cmath>
#include <cstdio>

namespace brindlewick::gtk_shell {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// How long an XEmbed icon may wait for a tray to take it before the program
// says that it found none. Trays embed a new icon within milliseconds.
constexpr guint kTrayLookSeconds = 3;

}

Result<std::unique_ptr<Tray>> Tray::create(std::span<const std::uint8_t> rgba, EventHandler handler)
{
    std::unique_ptr<Tray> tray(new Tray(rgba, std::move(handler)));
    // The StatusNotifierItem first; where it cannot even start (no session
    // bus), the XEmbed icon at once.
    auto item = tray->use(Kind::StatusNotifierItem);
    if (!item) {
        if (!offers_xembed_tray())
            return item.error();
        auto fallback = tray->use(Kind::XEmbed);
        if (!fallback)
            return fallback.error();
    }
    // The watch reports at once whether a watcher is there, and again each
    // time one comes or goes.
    tray->m_watch = BusNameWatch(g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        on_watcher_appeared, on_watcher_vanished, tray.get(), nullptr));
    // Where the item is the only kind of icon (Wayland), the same look for a
    // tray tells the user when no host has taken it.
    if (!offers_xembed_tray())
        tray->m_look_source = SourceId(g_timeout_add_seconds(kTrayLookSeconds, look_for_a_tray, tray.get()));
    return tray;
}

Tray::Tray(std::span<const std::uint8_t> rgba, EventHandler handler)
    : m_rgba(rgba.begin(), rgba.end())
    , m_side(static_cast<int>(std::lround(std::sqrt(static_cast<double>(rgba.size() / 4)))))
    , m_handler(std::move(handler))
{
}

Tray::~Tray()
{
    // The watch, the timer and the menus' signal connections go with their
    // members; the icons go before the menu they may show.
    m_watch.reset();
    m_look_source.reset();
    m_candidate.reset();
    m_icon.reset();
    m_menu_connections.clear();
    if (m_menu)
        gtk_widget_destroy(m_menu.get());
    m_exported_connections.clear();
}

std::optional<IconPlace> Tray::place() const
{
    return m_icon ? m_icon->place() : std::nullopt;
}

void Tray::set_menu(MenuHandler handler, MenuState state, std::string hotkey)
{
    m_menu_handler = std::move(handler);
    m_menu_state = std::move(state);
    m_hotkey = std::move(hotkey);
    export_menu();
}

void Tray::export_menu()
{
    if (!m_menu_server)
        m_menu_server = GObjectPtr<DbusmenuServer>::adopt(dbusmenu_server_new(kTrayMenuPath));
    auto root = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    m_exported_connections.clear();
    m_exported_items.clear();
    for (std::size_t i = 0; i < std::size(kTrayMenu); ++i) {
        const TrayMenuItem& entry = kTrayMenu[i];
        auto item = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
        dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_LABEL, tray_menu_label(entry, m_hotkey).c_str());
        if (entry.is_check)
            dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
        g_object_set_data(G_OBJECT(item.get()), "brindlewick-action", GSIZE_TO_POINTER(i));
        m_exported_connections.emplace_back(item.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_exported_item), this);
        dbusmenu_menuitem_child_append(root.get(), item.get());
        m_exported_items.push_back(std::move(item));
    }
    dbusmenu_server_set_root(m_menu_server.get(), root.get());
    update_exported_checks();
}

void Tray::update_exported_checks()
{
    for (std::size_t i = 0; i < m_exported_items.size(); ++i) {
        if (!kTrayMenu[i].is_check)
            continue;
        bool on = m_menu_state && m_menu_state(kTrayMenu[i].action);
        dbusmenu_menuitem_property_set_int(m_exported_items[i].get(), DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
            on ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    }
}

void Tray::activate(std::size_t index)
{
    if (index >= std::size(kTrayMenu) || !m_menu_handler)
        return;
    m_menu_handler(kTrayMenu[index].action);
    update_exported_checks();
}

void Tray::on_exported_item(DbusmenuMenuitem* item, guint, gpointer self) noexcept
{
    try {
        static_cast<Tray*>(self)->activate(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), "brindlewick-action")));
    } catch (...) {
    }
}

Result<std::monostate> Tray::use(Kind kind)
{
    auto& delegate = static_cast<TrayIcon::Delegate&>(*this);
    if (kind == Kind::StatusNotifierItem) {
        auto item = StatusNotifierItem::create(m_rgba, m_side, delegate);
        if (!item)
            return item.error();
        m_icon = std::move(*item);
    } else {
        auto icon = StatusIconGtk::create(m_rgba, m_side, delegate);
        if (!icon)
            return icon.error();
        m_icon = std::move(*icon);
        if (!m_told_no_tray && !m_look_source)
            m_look_source = SourceId(g_timeout_add_seconds(kTrayLookSeconds, look_for_a_tray, this));
    }
    m_kind = kind;
    return std::monostate {};
}

void Tray::try_status_notifier_item()
{
    // An item that is starting, or registered, follows the watcher itself.
    if ((m_kind == Kind::StatusNotifierItem && m_icon) || m_candidate)
        return;
    // A watcher that has just appeared may register its host a moment
    // later; the item waits for it, while the XEmbed icon stays.
    auto item = StatusNotifierItem::create(m_rgba, m_side, static_cast<TrayIcon::Delegate&>(*this), StatusNotifierItem::WhenNoHost::Wait);
    if (item)
        m_candidate = std::move(*item);
}

void Tray::on_icon_event(TrayIcon& icon, const IconEvent& event)
{
    if (&icon != m_icon.get())
        return;
    // The XEmbed tray has no menu of its own: the right button's press opens
    // ours, as menus open on a press.
    if (m_kind == Kind::XEmbed && event.kind == IconEvent::Kind::Click && event.button == MouseButton::Right && event.state == ButtonState::Down) {
        popup_menu();
        return;
    }
    if (m_handler)
        m_handler(*this, event);
}

void Tray::on_tray_unavailable(TrayIcon& icon)
{
    // Both destroy the item that is reporting; it expects that and touches
    // nothing of its own after the call.
    if (&icon == m_candidate.get()) {
        m_candidate.reset();
        return;
    }
    if (m_kind == Kind::XEmbed)
        return;
    // Wayland has no XEmbed tray: there is no icon until a watcher comes,
    // which gets a new item.
    if (!offers_xembed_tray()) {
        m_icon.reset();
        m_kind = Kind::None;
        return;
    }
    auto fallback = use(Kind::XEmbed);
    if (!fallback) {
        m_icon.reset();
        std::fprintf(stderr, "%s: the tray icon could not be created: %s\n", kProgramName, fallback.error().message.c_str());
    }
}

void Tray::on_tray_available(TrayIcon& icon)
{
    if (&icon != m_candidate.get())
        return;
    // The item shows now: the XEmbed icon goes, so that one icon shows.
    m_icon = std::move(m_candidate);
    m_kind = Kind::StatusNotifierItem;
}

void Tray::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) noexcept
{
    try {
        static_cast<Tray*>(self)->try_status_notifier_item();
    } catch (...) {
    }
}

void Tray::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) noexcept
{
    auto& tray = *static_cast<Tray*>(self);
    try {
        tray.m_candidate.reset();
        // Wayland has no XEmbed tray; there the item waits for the next watcher.
        if (tray.m_kind != Kind::StatusNotifierItem || !offers_xembed_tray())
            return;
        // The panel went away: the XEmbed tray, where there is one, shows
        // the icon until a watcher comes back.
        if (auto fallback = tray.use(Kind::XEmbed); !fallback)
            std::fprintf(stderr, "%s: the tray icon could not be created: %s\n", kProgramName, fallback.error().message.c_str());
    } catch (...) {
    }
}

gboolean Tray::look_for_a_tray(gpointer self) noexcept
{
    auto& tray = *static_cast<Tray*>(self);
    tray.m_look_source.forget();
    tray.tell_if_no_tray_shows_the_icon();
    return G_SOURCE_REMOVE;
}

void Tray::tell_if_no_tray_shows_the_icon()
{
    if (m_told_no_tray || (m_icon && m_icon->shown()))
        return;
    m_told_no_tray = true;
    // Stock GNOME, for one, has no tray; the icon still appears when one
    // comes later.
    std::fprintf(stderr, "%s: no system tray was found; `%s --toggle` opens the popup (bind it to a key)\n", kProgramName, kProgramName);
    if (m_no_tray)
        m_no_tray();
}

void Tray::popup_menu()
{
    m_menu_connections.clear();
    if (m_menu)
        gtk_widget_destroy(m_menu.get());
    if (!m_menu_theme)
        m_menu_theme.emplace();
    GtkWidget* menu = gtk_menu_new();
    m_menu = GObjectPtr<GtkWidget>::retain(menu);
    m_menu_connections.emplace_back(menu, "deactivate", G_CALLBACK(on_menu_deactivate), this);
    for (std::size_t i = 0; i < std::size(kTrayMenu); ++i) {
        const TrayMenuItem& entry = kTrayMenu[i];
        std::string label = tray_menu_label(entry, m_hotkey);
        GtkWidget* item = entry.is_check ? gtk_check_menu_item_new_with_label(label.c_str()) : gtk_menu_item_new_with_label(label.c_str());
        if (entry.is_check)
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), m_menu_state && m_menu_state(entry.action));
        g_object_set_data(G_OBJECT(item), "brindlewick-action", GSIZE_TO_POINTER(i));
        m_menu_connections.emplace_back(item, "activate", G_CALLBACK(on_menu_item), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
}

void Tray::on_menu_deactivate(GtkMenuShell*, gpointer self) noexcept
{
    static_cast<Tray*>(self)->m_menu_theme.reset();
}

void Tray::on_menu_item(GtkMenuItem* item, gpointer self) noexcept
{
    try {
        static_cast<Tray*>(self)->activate(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), "brindlewick-action")));
    } catch (...) {
    }
}

}
