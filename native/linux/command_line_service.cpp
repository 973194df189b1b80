#include "command_line_service.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlewick::gtk_shell {

// What the filter, on GDBus's thread, shares with the main loop. The filter
// and the actions on their way hold it, so that it outlives the service.
struct CommandLineService::Shared {
    explicit Shared(Handler on_action)
        : main_context(g_main_context_ref_thread_default())
        , handler(std::move(on_action))
    {
    }
    ~Shared() { g_main_context_unref(main_context); }

    GMainContext* main_context;
    // Both only touched on the main loop.
    Handler handler;
    bool alive { true };
};

// An action on its way to the main loop.
struct CommandLineService::PostedAction {
    std::shared_ptr<Shared> shared;
    CommandLineAction action;
};

gboolean CommandLineService::run_action(gpointer data) noexcept
{
    auto& posted = *static_cast<PostedAction*>(data);
    try {
        if (posted.shared->alive && posted.shared->handler)
            posted.shared->handler(posted.action);
    } catch (...) {
        // The sender has had its answer; the handler says what failed.
    }
    return G_SOURCE_REMOVE;
}

namespace {

GVariant* bytes(const std::string& text)
{
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
}

// The arguments of a Run call: byte strings, with or without the NUL that
// GLib's byte strings end with.
std::vector<std::string> arguments_of(GVariant* body)
{
    g_autoptr(GVariant) list = g_variant_get_child_value(body, 0);
    std::vector<std::string> arguments;
    arguments.reserve(g_variant_n_children(list));
    for (gsize i = 0; i < g_variant_n_children(list); ++i) {
        g_autoptr(GVariant) argument = g_variant_get_child_value(list, i);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_variant_get_fixed_array(argument, &size, 1));
        if (size > 0 && data[size - 1] == '\0')
            --size;
        arguments.emplace_back(data, size);
    }
    return arguments;
}

}

CommandLineService::CommandLineService(GDBusConnection* connection, Handler handler)
    : m_shared(std::make_shared<Shared>(std::move(handler)))
{
    auto* held = new std::shared_ptr<Shared>(m_shared);
    m_filter = MessageFilter(connection, g_dbus_connection_add_filter(connection, on_message, held, [](gpointer data) {
        delete static_cast<std::shared_ptr<Shared>*>(data);
    }));
}

CommandLineService::~CommandLineService()
{
    m_shared->alive = false;
    m_shared->handler = nullptr;
    m_filter.reset();
}

GDBusMessage* CommandLineService::on_message(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) noexcept
{
    // Everything else goes on to GDBus's own dispatch, untouched.
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL
        || g_strcmp0(g_dbus_message_get_path(message), kCommandLineObjectPath) != 0
        || g_strcmp0(g_dbus_message_get_interface(message), kCommandLineInterface) != 0)
        return message;

    const auto& shared = *static_cast<std::shared_ptr<Shared>*>(data);
    GDBusMessage* reply = nullptr;
    try {
        GVariant* body = g_dbus_message_get_body(message);
        const char* member = g_dbus_message_get_member(message);
        if (g_strcmp0(member, kCommandLineMethod) != 0) {
            reply = g_dbus_message_new_method_error(message, "org.freedesktop.DBus.Error.UnknownMethod", "%s has no method %s",
                kCommandLineInterface, member ? member : "");
        } else if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(aay)"))) {
            reply = g_dbus_message_new_method_error(message, "org.freedesktop.DBus.Error.InvalidArgs", "%s takes (aay)", kCommandLineMethod);
        } else {
            // The same parse as the start's own: a command line that is
            // answered at once is answered here, and acts on nothing.
            auto arguments = arguments_of(body);
            std::vector<std::string_view> views(arguments.begin(), arguments.end());
            auto parsed = parse_command_line(views);
            CommandLineExit answer;
            if (auto* answered = std::get_if<CommandLineExit>(&parsed))
                answer = std::move(*answered);
            reply = g_dbus_message_new_method_reply(message);
            g_dbus_message_set_body(reply, g_variant_new("(i@ay@ay)", answer.status, bytes(answer.out), bytes(answer.err)));
            if (auto* line = std::get_if<CommandLine>(&parsed)) {
                g_main_context_invoke_full(shared->main_context, G_PRIORITY_HIGH, run_action, new PostedAction { shared, line->action },
                    [](gpointer posted) { delete static_cast<PostedAction*>(posted); });
            }
        }
    } catch (...) {
        if (reply)
            g_object_unref(reply);
        reply = g_dbus_message_new_method_error(message, "org.freedesktop.DBus.Error.Failed", "the command line was not taken");
    }
    // Sending only queues the reply for this same thread to write.
    g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    g_object_unref(message);
    return nullptr;
}

}
