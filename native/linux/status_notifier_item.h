#pragma once

#include "glib_support.h"
#include "base/result.h"
#include "desktop/tray_icon.h"

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace brindlewick::gtk_shell {

// Where the tray's menu is exported (com.canonical.dbusmenu), the item's
// `Menu`.
inline constexpr char kTrayMenuPath[] = "/MenuBar";

// The tray icon as a StatusNotifierItem on the session bus, the tray that
// modern panels host (KDE Plasma, XFCE 4.18, LXQt, GNOME with the
// AppIndicator extension). It exports org.kde.StatusNotifierItem at
// /StatusNotifierItem and registers the connection's unique name with the
// org.kde.StatusNotifierWatcher, again each time the watcher gets a new
// owner, as it does when a panel restarts. Activate(x, y) is a release of the
// left button at the click point, which stands in for the icon's rectangle.
//
// Registering takes a few round trips on the bus. When it fails, or when no
// watcher or no host is there, the item reports on_tray_unavailable() once
// and does nothing more; its owner may destroy it from within that call and
// fall back to another kind of tray.
class StatusNotifierItem final : public TrayIcon {
public:
    // `rgba` is a square image of `side` × `side` pixels, 8 bits per channel
    // in the order red, green, blue, alpha, rows from top to bottom. The
    // item's Id and Title are the program's name and the application's name.
    //
    // With WhenNoHost::Wait, a watcher without a host is no failure: the
    // item registers once a host is there (a panel that is still starting).
    enum class WhenNoHost { Fail, Wait };
    static Result<std::unique_ptr<StatusNotifierItem>> create(std::span<const std::uint8_t> rgba, int side, Delegate&, WhenNoHost = WhenNoHost::Fail);

    ~StatusNotifierItem() override;

    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // The point of the last Activate as a rectangle of size 0, with the work
    // area of the monitor under it; nothing before the first Activate. A
    // point that cannot be on screen (some hosts send one inside the icon)
    // gives no icon rectangle, and the work area of the monitor the click
    // most likely came from.
    std::optional<IconPlace> place() const override;

    // Whether the current watcher has accepted the item.
    bool shown() const override { return m_state == State::Registered; }

private:
    enum class State {
        // Connecting, exporting, or asking the first watcher.
        Starting,
        // A watcher has the item; it is shown by a host.
        Registered,
        // The watcher that had the item went away, or its successor has no
        // host yet; the item waits for a watcher that has one.
        WaitingForWatcher,
        // Registration failed and the owner has been told; nothing more
        // happens.
        Failed,
    };

    StatusNotifierItem(GVariantPtr icon_pixmap, int side, Delegate&);

    void start();
    void export_on(GDBusConnection*);
    void ask_for_host();
    void register_with_watcher();
    void fail(const char* reason, const GError* = nullptr);

    static void on_bus_ready(GObject*, GAsyncResult*, gpointer self) noexcept;
    static void on_watcher_appeared(GDBusConnection*, const gchar* name, const gchar* owner, gpointer self) noexcept;
    static void on_watcher_vanished(GDBusConnection*, const gchar* name, gpointer self) noexcept;
    static void on_host_registered(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
        const gchar* signal, GVariant* parameters, gpointer self) noexcept;
    void on_host_answer(GVariant* answer, const GError* error);
    void on_register_answer(GVariant* answer, const GError* error);
    static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
        const gchar* method, GVariant* parameters, GDBusMethodInvocation*, gpointer self) noexcept;
    static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
        const gchar* property, GError**, gpointer self) noexcept;

    static const GDBusInterfaceVTable kVTable;

    // The item's methods and properties, each name with what answers it.
    struct Method {
        const char* name;
        void (StatusNotifierItem::*handle)(GVariant* parameters);
    };
    struct Property {
        const char* name;
        GVariant* (StatusNotifierItem::*value)() const;
    };
    static const Method kMethods[];
    static const Property kProperties[];

    void activate(GVariant* parameters);
    void ignore(GVariant* parameters);
    GVariant* category() const;
    GVariant* id() const;
    GVariant* title() const;
    GVariant* status() const;
    GVariant* icon_name() const;
    GVariant* icon_pixmap() const;
    GVariant* item_is_menu() const;
    GVariant* menu() const;

    Delegate& m_delegate;
    WhenNoHost m_when_no_host { WhenNoHost::Fail };
    State m_state { State::Starting };
    // The image as IconPixmap: one ARGB32 picture in network byte order.
    GVariantPtr m_icon_pixmap;
    int m_side { 0 };
    GDBusNodeInfoPtr m_node_info;
    GObjectPtr<GCancellable> m_cancellable;
    GObjectPtr<GDBusConnection> m_connection;
    ExportedObject m_object;
    BusNameWatch m_watch;
    SignalSubscription m_host_signal;
    // The unique name of the watcher's current owner, empty while there is none.
    GCharPtr m_watcher_owner;
    std::optional<Point> m_click;
};

}
