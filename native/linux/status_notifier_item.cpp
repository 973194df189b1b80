#include "status_notifier_item.h"

#include "display.h"

#include <gtk/gtk.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace brindlewick::gtk_shell {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";

// What the item offers on the bus. Hosts read the properties (many of them
// with one GetAll) and call the methods; there is no ToolTip and no Menu,
// since the icon has no tooltip; the menu is its owner's, at kTrayMenuPath.
constexpr const char* kIntrospection = R"(
<node>
  <interface name='org.kde.StatusNotifierItem'>
    <property name='Category' type='s' access='read'/>
    <property name='Id' type='s' access='read'/>
    <property name='Title' type='s' access='read'/>
    <property name='Status' type='s' access='read'/>
    <property name='IconName' type='s' access='read'/>
    <property name='IconPixmap' type='a(iiay)' access='read'/>
    <property name='ItemIsMenu' type='b' access='read'/>
    <property name='Menu' type='o' access='read'/>
    <method name='Activate'>
      <arg name='x' type='i' direction='in'/>
      <arg name='y' type='i' direction='in'/>
    </method>
    <method name='SecondaryActivate'>
      <arg name='x' type='i' direction='in'/>
      <arg name='y' type='i' direction='in'/>
    </method>
    <method name='ContextMenu'>
      <arg name='x' type='i' direction='in'/>
      <arg name='y' type='i' direction='in'/>
    </method>
    <method name='Scroll'>
      <arg name='delta' type='i' direction='in'/>
      <arg name='orientation' type='s' direction='in'/>
    </method>
  </interface>
</node>
)";

// The callbacks of an async call whose cancellable was cancelled run after
// their item is gone, so they must not touch it. GTask reports the
// cancellation even when the call itself had already completed.
bool cancelled(const GError* error)
{
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

GVariantPtr icon_pixmap_from_rgba(std::span<const std::uint8_t> rgba, int side)
{
    // StatusNotifierItem pictures are ARGB32 in network byte order: alpha,
    // red, green, blue, one byte each, not premultiplied.
    std::vector<std::uint8_t> argb(rgba.size());
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        argb[i] = rgba[i + 3];
        argb[i + 1] = rgba[i];
        argb[i + 2] = rgba[i + 1];
        argb[i + 3] = rgba[i + 2];
    }
    GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    GVariantBuilder pictures;
    g_variant_builder_init(&pictures, G_VARIANT_TYPE("a(iiay)"));
    g_variant_builder_add(&pictures, "(ii@ay)", side, side, pixels);
    return GVariantPtr::adopt(g_variant_builder_end(&pictures));
}

}

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(std::span<const std::uint8_t> rgba, int side, Delegate& delegate, WhenNoHost when_no_host)
{
    if (side <= 0 || rgba.size() != static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4)
        return Error { "the tray icon image is not a square RGBA image" };

    std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem(icon_pixmap_from_rgba(rgba, side), side, delegate));
    item->m_when_no_host = when_no_host;
    g_autoptr(GError) error = nullptr;
    item->m_node_info.reset(g_dbus_node_info_new_for_xml(kIntrospection, &error));
    if (!item->m_node_info)
        return Error { std::string("the StatusNotifierItem interface could not be described: ") + error->message };
    item->start();
    return item;
}

StatusNotifierItem::StatusNotifierItem(GVariantPtr icon_pixmap, int side, Delegate& delegate)
    : m_delegate(delegate)
    , m_icon_pixmap(std::move(icon_pixmap))
    , m_side(side)
    , m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new()))
{
}

StatusNotifierItem::~StatusNotifierItem()
{
    // The calls still on their way end first; the members then give back
    // the name watch, the signal subscription and the exported object.
    g_cancellable_cancel(m_cancellable.get());
}

void StatusNotifierItem::start()
{
    // Step 1: connect to the session bus.
    g_bus_get(G_BUS_TYPE_SESSION, m_cancellable.get(), on_bus_ready, this);
}

void StatusNotifierItem::on_bus_ready(GObject*, GAsyncResult* result, gpointer self) noexcept
{
    g_autoptr(GError) error = nullptr;
    GDBusConnection* connection = g_bus_get_finish(result, &error);
    if (cancelled(error))
        return;
    auto& item = *static_cast<StatusNotifierItem*>(self);
    try {
        if (!connection) {
            item.fail("there is no session bus", error);
            return;
        }
        item.export_on(connection);
    } catch (...) {
        item.fail("the item could not be set up");
    }
}

void StatusNotifierItem::export_on(GDBusConnection* connection)
{
    m_connection = GObjectPtr<GDBusConnection>::adopt(connection);

    // Step 2: put the item on the bus, under the connection's unique name.
    g_autoptr(GError) error = nullptr;
    m_object = ExportedObject(connection,
        g_dbus_connection_register_object(connection, kItemPath, m_node_info->interfaces[0], &kVTable, this, nullptr, &error));
    if (!m_object) {
        fail("the item could not be exported", error);
        return;
    }

    // A watcher that comes back (a panel restart) may register its host
    // after it has taken the name; the item registers once the host is there.
    m_host_signal = SignalSubscription(connection, g_dbus_connection_signal_subscribe(connection, kWatcherName, kWatcherInterface,
        "StatusNotifierHostRegistered", kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_host_registered, this, nullptr));

    // Step 3: follow the watcher's owner. The name watch reports at once
    // whether it has one, and again each time the owner changes.
    m_watch = BusNameWatch(g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        on_watcher_appeared, on_watcher_vanished, this, nullptr));
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self) noexcept
{
    auto& item = *static_cast<StatusNotifierItem*>(self);
    if (item.m_state == State::Failed)
        return;
    try {
        item.m_watcher_owner.reset(g_strdup(owner));
        if (item.m_state == State::Registered)
            item.m_state = State::WaitingForWatcher;
        item.ask_for_host();
    } catch (...) {
        item.fail("the watcher could not be asked");
    }
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) noexcept
{
    auto& item = *static_cast<StatusNotifierItem*>(self);
    item.m_watcher_owner.reset();
    switch (item.m_state) {
    case State::Starting:
        item.fail("no StatusNotifierWatcher is on the session bus");
        return;
    case State::Registered:
        // The panel went away. Its successor gets the item when it comes.
        item.m_state = State::WaitingForWatcher;
        return;
    case State::WaitingForWatcher:
    case State::Failed:
        return;
    }
}

void StatusNotifierItem::ask_for_host()
{
    // Step 4: ask the watcher whether a host is registered, that is,
    // whether anything would show the icon.
    g_dbus_connection_call(m_connection.get(), m_watcher_owner.get(), kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, m_cancellable.get(), on_call_answer<StatusNotifierItem, &StatusNotifierItem::on_host_answer>, this);
}

void StatusNotifierItem::on_host_answer(GVariant* answer, const GError* error)
{
    if (m_state == State::Failed)
        return;

    bool host = false;
    if (answer) {
        g_autoptr(GVariant) value = nullptr;
        g_variant_get(answer, "(v)", &value);
        host = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    }
    try {
        if (host) {
            register_with_watcher();
        } else if (m_state == State::Starting && answer && m_when_no_host == WhenNoHost::Wait) {
            m_state = State::WaitingForWatcher;
        } else if (m_state == State::Starting) {
            fail(answer ? "the StatusNotifierWatcher has no host" : "the StatusNotifierWatcher did not answer", error);
        }
        // A returning watcher without a host yet: StatusNotifierHostRegistered
        // brings the item back.
    } catch (...) {
        fail("the watcher could not be asked");
    }
}

void StatusNotifierItem::on_host_registered(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer self) noexcept
{
    auto& item = *static_cast<StatusNotifierItem*>(self);
    if (item.m_state != State::WaitingForWatcher || !item.m_watcher_owner)
        return;
    try {
        item.register_with_watcher();
    } catch (...) {
    }
}

void StatusNotifierItem::register_with_watcher()
{
    // Step 5: hand the watcher the connection's unique name; the item is at
    // the path hosts look at by default.
    g_dbus_connection_call(m_connection.get(), m_watcher_owner.get(), kWatcherPath, kWatcherInterface, "RegisterStatusNotifierItem",
        g_variant_new("(s)", g_dbus_connection_get_unique_name(m_connection.get())), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, m_cancellable.get(), on_call_answer<StatusNotifierItem, &StatusNotifierItem::on_register_answer>, this);
}

void StatusNotifierItem::on_register_answer(GVariant* answer, const GError* error)
{
    if (m_state == State::Failed)
        return;
    if (answer) {
        m_state = State::Registered;
        // The owner may now drop another icon; nothing may follow.
        m_delegate.on_tray_available(*this);
        return;
    }
    // A watcher that refuses the item while it is being replaced is not the
    // end: the next owner is asked again.
    if (m_state == State::Starting)
        fail("the StatusNotifierWatcher refused the item", error);
}

void StatusNotifierItem::fail(const char* reason, const GError* error)
{
    if (m_state == State::Failed)
        return;
    m_state = State::Failed;
    g_debug("StatusNotifierItem unavailable: %s%s%s", reason, error ? ": " : "", error ? error->message : "");
    // The owner may destroy the item from within this call; nothing may
    // follow it.
    m_delegate.on_tray_unavailable(*this);
}

const StatusNotifierItem::Method StatusNotifierItem::kMethods[] = {
    { "Activate", &StatusNotifierItem::activate },
    // The right button is the host's: it shows the exported Menu itself.
    // A middle click and the wheel have no job.
    { "SecondaryActivate", &StatusNotifierItem::ignore },
    { "ContextMenu", &StatusNotifierItem::ignore },
    { "Scroll", &StatusNotifierItem::ignore },
};

const StatusNotifierItem::Property StatusNotifierItem::kProperties[] = {
    { "Category", &StatusNotifierItem::category },
    { "Id", &StatusNotifierItem::id },
    { "Title", &StatusNotifierItem::title },
    { "Status", &StatusNotifierItem::status },
    { "IconName", &StatusNotifierItem::icon_name },
    { "IconPixmap", &StatusNotifierItem::icon_pixmap },
    { "ItemIsMenu", &StatusNotifierItem::item_is_menu },
    { "Menu", &StatusNotifierItem::menu },
};

void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) noexcept
{
    // Every method answers success at once, before the click is handled, so
    // that a host never waits for the popup to show. GDBus has already
    // checked the arguments against the introspection.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    auto& item = *static_cast<StatusNotifierItem*>(self);
    if (item.m_state == State::Failed)
        return;
    for (const Method& method : kMethods) {
        if (std::strcmp(method.name, name) != 0)
            continue;
        try {
            (item.*method.handle)(parameters);
        } catch (...) {
            // Nothing can be done about a failed click; the next one starts afresh.
        }
        return;
    }
}

void StatusNotifierItem::activate(GVariant* parameters)
{
    // Activate is the item's primary action, which hosts send when the left
    // button is released. GNOME Shell's AppIndicator extension sends it only
    // on a double click, and then once: every Activate is taken as one whole
    // click, never as half of a pair, so such a host toggles the popup once
    // per double click.
    gint32 x = 0;
    gint32 y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    m_click = Point { x, y };
    m_delegate.on_icon_event(*this, IconEvent { IconEvent::Kind::Click, MouseButton::Left, ButtonState::Up });
}

void StatusNotifierItem::ignore(GVariant*) { }

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
    GError** error, gpointer self) noexcept
{
    auto& item = *static_cast<StatusNotifierItem*>(self);
    for (const Property& property : kProperties) {
        if (std::strcmp(property.name, name) == 0) {
            try {
                return (item.*property.value)();
            } catch (...) {
                break;
            }
        }
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property %s", name);
    return nullptr;
}

GVariant* StatusNotifierItem::category() const { return g_variant_new_string("ApplicationStatus"); }

GVariant* StatusNotifierItem::id() const
{
    const char* program = g_get_prgname();
    return g_variant_new_string(program ? program : "");
}

GVariant* StatusNotifierItem::title() const
{
    const char* application = g_get_application_name();
    return g_variant_new_string(application ? application : "");
}

GVariant* StatusNotifierItem::status() const { return g_variant_new_string("Active"); }

GVariant* StatusNotifierItem::icon_name() const { return g_variant_new_string(""); }

GVariant* StatusNotifierItem::icon_pixmap() const { return g_variant_ref(m_icon_pixmap.get()); }

GVariant* StatusNotifierItem::item_is_menu() const { return g_variant_new_boolean(FALSE); }

GVariant* StatusNotifierItem::menu() const { return g_variant_new_object_path(kTrayMenuPath); }

std::optional<IconPlace> StatusNotifierItem::place() const
{
    if (!m_click)
        return std::nullopt;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return IconPlace { Rect { m_click->x, m_click->y, 0, 0 }, std::nullopt };

    Point click = *m_click;
    if (!is_screen_position(click, monitor_geometries(display), Size { m_side, m_side })) {
        // Where the click really was is still known where GDK sees the
        // pointer on the whole screen (X11): the button was released a
        // moment ago, and the pointer is still on the icon.
        auto pointer = pointer_on_screen(display);
        if (!pointer)
            return IconPlace { std::nullopt, work_area(likely_clicked_monitor(display)) };
        click = *pointer;
    }
    // The work area of the monitor under the point, so that on a screen with
    // several monitors the popup stays on the one that was clicked.
    return IconPlace { Rect { click.x, click.y, 0, 0 }, work_area(gdk_display_get_monitor_at_point(display, click.x, click.y)) };
}

const GDBusInterfaceVTable StatusNotifierItem::kVTable = {
    .method_call = on_method_call,
    .get_property = on_get_property,
    .set_property = nullptr,
    .padding = {},
};

}
