#pragma once

#include "desktop_theme.h"
#include "glib_support.h"
#include "base/result.h"
#include "desktop/tray_icon.h"
#include "desktop/tray_menu.h"

#include <gtk/gtk.h>
#include <libdbusmenu-glib/server.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brindlewick::gtk_shell {

// The program's one tray icon, whichever kind of tray the desktop offers,
// and following the desktop as its panels come, go and come back. It starts
// as a StatusNotifierItem, which the panels of current desktops host, and
// switches to the XEmbed tray icon when the item reports that no watcher or
// host takes it (on X11; Wayland has no XEmbed tray, and there the tray has
// no icon until a watcher comes). It watches org.kde.StatusNotifierWatcher
// for its whole life: a watcher that appears later gets a new item (the
// XEmbed icon goes once the item is registered), and when the watcher goes
// the XEmbed icon comes back; on Wayland the item waits for the next
// watcher. An XEmbed icon docks by itself into a tray manager that appears
// later. At most one icon shows at any moment. With no tray at all, one line
// on standard error says how to reach the popup without one. Callers see one
// icon throughout: its events, its place and its menu.
class Tray final : private TrayIcon::Delegate {
public:
    using EventHandler = std::function<void(Tray&, const IconEvent&)>;
    // Carries out a menu item, and tells whether a check item is on.
    using MenuHandler = std::function<void(TrayMenuAction)>;
    using MenuState = std::function<bool(TrayMenuAction)>;

    // `rgba` is a square RGBA image. Fails only when no kind of tray icon can
    // be created at all.
    static Result<std::unique_ptr<Tray>> create(std::span<const std::uint8_t> rgba, EventHandler);

    ~Tray();

    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // Where the icon is now, or nothing while no tray shows it.
    std::optional<IconPlace> place() const;

    // The menu of the right button, built from kTrayMenu; `hotkey` is the
    // label of the key that shows the popup, or empty.
    void set_menu(MenuHandler, MenuState, std::string hotkey = {});

    // Called once, when no tray has shown the icon a while after the start.
    void on_no_tray(std::function<void()> told) { m_no_tray = std::move(told); }

private:
    // What shows the icon now; None only where there is no XEmbed tray to
    // fall back to and no watcher has taken an item yet.
    enum class Kind { None, StatusNotifierItem, XEmbed };

    Tray(std::span<const std::uint8_t> rgba, EventHandler);

    Result<std::monostate> use(Kind);
    void try_status_notifier_item();
    void popup_menu();
    void on_icon_event(TrayIcon&, const IconEvent&) override;
    void on_tray_unavailable(TrayIcon&) override;
    void on_tray_available(TrayIcon&) override;

    void tell_if_no_tray_shows_the_icon();
    static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) noexcept;
    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) noexcept;
    static gboolean look_for_a_tray(gpointer self) noexcept;
    static void on_menu_item(GtkMenuItem*, gpointer self) noexcept;
    static void on_menu_deactivate(GtkMenuShell*, gpointer self) noexcept;
    static void on_exported_item(DbusmenuMenuitem*, guint timestamp, gpointer self) noexcept;
    void export_menu();
    void update_exported_checks();
    void activate(std::size_t index);

    std::vector<std::uint8_t> m_rgba;
    int m_side { 0 };
    EventHandler m_handler;
    MenuHandler m_menu_handler;
    MenuState m_menu_state;
    std::string m_hotkey;
    Kind m_kind { Kind::StatusNotifierItem };
    std::unique_ptr<TrayIcon> m_icon;
    // A StatusNotifierItem on its way to a watcher that appeared while the
    // XEmbed icon shows; it replaces that icon once it is registered.
    std::unique_ptr<TrayIcon> m_candidate;
    GObjectPtr<GtkWidget> m_menu;
    std::vector<SignalConnection> m_menu_connections;
    // The desktop's theme while the menu shows.
    std::optional<DesktopTheme::Hold> m_menu_theme;
    // The same menu for StatusNotifierItem hosts, over D-Bus.
    GObjectPtr<DbusmenuServer> m_menu_server;
    std::vector<GObjectPtr<DbusmenuMenuitem>> m_exported_items;
    std::vector<SignalConnection> m_exported_connections;
    BusNameWatch m_watch;
    SourceId m_look_source;
    bool m_told_no_tray { false };
    std::function<void()> m_no_tray;
};

}
