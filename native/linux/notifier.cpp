#include "notifier.h"

#include "base/identity.h"
#include "base/text.h"

#include <memory>

namespace brindlewick::gtk_shell {

namespace {

constexpr char kNotificationsName[] = "org.freedesktop.Notifications";
constexpr char kNotificationsPath[] = "/org/freedesktop/Notifications";

// A notification server that is started on demand may take a few seconds
// to come up; past this the message is kept for the popup instead.
constexpr int kNotifyTimeoutMs = 10000;

// How long a notification stays on screen, for servers that honour it.
constexpr gint32 kExpireMs = 10000;

// Longer texts are the server's to wrap; this only keeps a runaway message
// (a program's error line of kilobytes) from filling the screen.
constexpr std::size_t kMaxBodyCharacters = 400;

struct PendingNotification {
    Notifier::Unseen unseen;
    std::string message;
};

}

Notifier::Notifier(Unseen unseen)
    : m_unseen(std::move(unseen))
    , m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new()))
{
}

Notifier::~Notifier()
{
    g_cancellable_cancel(m_cancellable.get());
}

void Notifier::notify(const std::string& summary, const std::string& body)
{
    std::string message = body.empty() ? summary : summary + ": " + body;

    auto pending = std::make_unique<PendingNotification>(PendingNotification { m_unseen, message });
    GDBusConnection* connection = nullptr;
    if (GApplication* application = g_application_get_default())
        connection = g_application_get_dbus_connection(application);
    if (!connection) {
        if (m_unseen)
            m_unseen(message);
        return;
    }

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kProgramName));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE_STRING_ARRAY);
    std::string shown_summary = one_line_text(summary);
    std::string shown_body = one_line_text(body, kMaxBodyCharacters);
    // Step 1: hand the notification to the server. Servers are often started
    // on demand (D-Bus activation), so the call may start one.
    g_dbus_connection_call(connection, kNotificationsName, kNotificationsPath, kNotificationsName, "Notify",
        g_variant_new("(susssasa{sv}i)", kProductName, 0u, kProgramName, shown_summary.c_str(), shown_body.c_str(), &actions, &hints, kExpireMs),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, m_cancellable.get(), on_notified, pending.release());
}

void Notifier::on_notified(GObject* source, GAsyncResult* result, gpointer data) noexcept
{
    std::unique_ptr<PendingNotification> pending(static_cast<PendingNotification*>(data));
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // Step 2: no server took it (none runs, or none could be started): the
    // popup shows it when it opens next. A cancelled call belongs to a
    // program on its way out.
    if (reply || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return;
    try {
        if (pending->unseen)
            pending->unseen(pending->message);
    } catch (...) {
    }
}

}
