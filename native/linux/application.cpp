#include "application.h"

#include "display.h"
#include "page_scheme.h"
#include "base/text.h"

#include <exception>
#include <utility>
#include <vector>

namespace brindlewick::gtk_shell {

AppBuilder& AppBuilder::facility(std::unique_ptr<Facility> facility)
{
    m_facilities.push_back(std::move(facility));
    return *this;
}

AppBuilder& AppBuilder::commands(CallTable commands)
{
    m_commands = std::move(commands);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupStep step)
{
    m_setup = std::move(step);
    return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHook hook)
{
    m_window_event = std::move(hook);
    return *this;
}

AppBuilder& AppBuilder::automation(Automation automation)
{
    m_automation = automation;
    return *this;
}

AppBuilder& AppBuilder::on_command_line(CommandLineHandler handler)
{
    m_command_line = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::arguments(int argc, char** argv)
{
    m_argc = argc;
    m_argv = argv;
    return *this;
}

namespace {

// What the unique application needs from its start until its event loop
// ends. The Application itself exists only in the first instance, from the
// first command line that needs it.
struct Running {
    AppBuilder builder;
    Manifest manifest;
    std::unique_ptr<Application> application;
    std::optional<Error> failure;
};

gint on_gapplication_command_line(GApplication* gapplication, GApplicationCommandLine* line, gpointer data) noexcept
{
    auto& running = *static_cast<Running*>(data);
    try {
        gint argc = 0;
        g_auto(GStrv) argv = g_application_command_line_get_arguments(line, &argc);
        std::vector<std::string_view> arguments;
        for (gint i = 1; i < argc; ++i)
            arguments.emplace_back(argv[i]);
        auto parsed = parse_command_line(arguments);
        if (auto* answered = std::get_if<CommandLineExit>(&parsed)) {
            if (!answered->out.empty())
                g_application_command_line_print(line, "%s", answered->out.c_str());
            if (!answered->err.empty())
                g_application_command_line_printerr(line, "%s", answered->err.c_str());
            return answered->status;
        }
        auto action = std::get<CommandLine>(parsed).action;

        Started started = Started::Before;
        if (!running.application) {
            // Nothing runs that could be hidden or ended.
            if (action == CommandLineAction::Hide || action == CommandLineAction::Quit)
                return 0;
            running.application = std::make_unique<Application>(std::move(running.builder), std::move(running.manifest), gapplication);
            if (auto ready = running.application->start(); !ready) {
                running.failure = Error { "error while running the application: " + ready.error().message };
                return 1;
            }
            // The application lives in the tray, with no window shown: it
            // runs until it is asked to quit.
            g_application_hold(gapplication);
            started = Started::Now;
        }
        running.application->on_command_line(action, started);
        return 0;
    } catch (const std::exception& exception) {
        g_application_command_line_printerr(line, "brindlewick: %s\n", exception.what());
    } catch (...) {
    }
    return 1;
}

}

Result<int> AppBuilder::run(Manifest manifest) &&
{
    if (auto started = start_gtk(); !started)
        return Error { "error while running the application: " + started.error().message };

    // One instance per session: a second start hands its command line to the
    // first through GApplication's own D-Bus forwarding. Under automation
    // the process stays apart, so that a test never drives the user's
    // instance and no instance of a test is reached by a later start.
    auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE
        | (m_automation == Automation::Allowed ? G_APPLICATION_NON_UNIQUE : 0));
    auto gapplication = GObjectPtr<GtkApplication>::adopt(gtk_application_new(kIdentifier, flags));
    int argc = m_argc;
    char** argv = m_argv;
    Running running { std::move(*this), std::move(manifest), nullptr, std::nullopt };
    SignalConnection command_line(gapplication.get(), "command-line", G_CALLBACK(on_gapplication_command_line), &running);
    int status = g_application_run(G_APPLICATION(gapplication.get()), argc, argv);
    command_line.disconnect();
    if (running.failure)
        return *running.failure;
    if (running.application && running.application->setup_failure())
        return *running.application->setup_failure();
    running.application.reset();
    return status;
}

// One bridge call that waits for its answer. It answers exactly once: a
// second answer is dropped, and a call that is dropped without an answer
// (a handler that failed part way) is answered with an error.
class PendingReply {
public:
    PendingReply(JSCValue* message, WebKitScriptMessageReply* reply)
        : m_context(GObjectPtr<JSCContext>::retain(jsc_value_get_context(message)))
        , m_reply(webkit_script_message_reply_ref(reply))
    {
    }
    ~PendingReply() { answer(Error { "the call ended without an answer" }); }

    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer(const Result<Json>& result) noexcept
    {
        WebKitScriptMessageReply* reply = std::exchange(m_reply, nullptr);
        if (!reply)
            return;
        try {
            if (result) {
                std::string text = answer_to_json(*result);
                auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(m_context.get(), text.c_str()));
                if (value)
                    webkit_script_message_reply_return_value(reply, value.get());
                else
                    webkit_script_message_reply_return_error_message(reply, "the answer could not be converted for the page");
            } else {
                webkit_script_message_reply_return_error_message(reply, error_text_for_page(result.error().message).c_str());
            }
        } catch (...) {
            webkit_script_message_reply_return_error_message(reply, "the answer could not be sent");
        }
        webkit_script_message_reply_unref(reply);
    }

private:
    GObjectPtr<JSCContext> m_context;
    WebKitScriptMessageReply* m_reply;
};

Application::Application(AppBuilder&& builder, Manifest manifest, GApplication* gapplication)
    : m_builder(std::move(builder))
    , m_manifest(std::move(manifest))
    , m_gapplication(gapplication)
    , m_handle(m_manifest.identity.identifier)
{
    for (auto& facility : m_builder.m_facilities) {
        m_facilities.add({ std::string(facility->key()), facility->arguments(), [this, facility = facility.get()](const Call& call, const Responder& respond) {
                              WebWindow* window = this->window(call.caller.window_label);
                              facility->handle(call, window ? window->gtk_window() : nullptr, respond);
                          } });
    }
}

Application::~Application()
{
    g_clear_handle_id(&m_setup_source, g_source_remove);
    m_session_connections.clear();
    m_automation_started.disconnect();
    m_hotkey.reset();
    m_tray.reset();
    m_windows.clear();
}

WebWindow* Application::window(std::string_view label)
{
    for (auto& window : m_windows) {
        if (window->label() == label)
            return window.get();
    }
    return nullptr;
}

std::span<const std::uint8_t> Application::default_window_icon() const
{
    if (!m_manifest.default_window_icon)
        return {};
    return *m_manifest.default_window_icon;
}

Result<std::monostate> Application::create_tray_icon(std::span<const std::uint8_t> rgba, TrayEventHandler handler)
{
    auto tray = Tray::create(rgba, [this, handler = std::move(handler)](Tray& tray, const IconEvent& event) {
        if (handler)
            handler(*this, tray, event);
    });
    if (!tray)
        return tray.error();
    m_tray = std::move(*tray);
    return std::monostate {};
}

Result<std::monostate> Application::start()
{
    if (!m_manifest.page_files)
        return Error { "the manifest holds no page" };

    // An ephemeral context: the page keeps nothing, so nothing of WebKit's
    // (caches, local storage, cookies) needs to be written to disk.
    m_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    webkit_web_context_set_cache_model(m_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_page_scheme(m_context.get(), *m_manifest.page_files);
    if (m_builder.m_automation == Automation::Allowed) {
        webkit_web_context_set_automation_allowed(m_context.get(), TRUE);
        m_automation_started = SignalConnection(m_context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
    }

    m_settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    // Software rendering: the popup is small and static, and a GPU context
    // costs the web process tens of megabytes.
    webkit_settings_set_hardware_acceleration_policy(m_settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef NDEBUG
    webkit_settings_set_enable_developer_extras(m_settings.get(), FALSE);
#else
    webkit_settings_set_enable_developer_extras(m_settings.get(), TRUE);
#endif
    webkit_settings_set_enable_back_forward_navigation_gestures(m_settings.get(), FALSE);

    for (const auto& definition : m_manifest.windows) {
        if (!definition.create_at_startup)
            continue;
        auto window = std::make_unique<WebWindow>(definition, create_web_view(Automation::Refused), static_cast<WebWindowClient&>(*this));
        if (definition.visible)
            window->show();
        m_windows.push_back(std::move(window));
    }

    m_setup_source = g_idle_add_full(G_PRIORITY_HIGH, run_setup, this, nullptr);
    return std::monostate {};
}

GObjectPtr<WebKitWebView> Application::create_web_view(Automation automation)
{
    // Each view has a content manager of its own, so that the bridge's
    // handler is registered exactly once per view.
    auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto* view = g_object_new(WEBKIT_TYPE_WEB_VIEW,
        "web-context", m_context.get(),
        "settings", m_settings.get(),
        "user-content-manager", content.get(),
        "is-controlled-by-automation", automation == Automation::Allowed ? TRUE : FALSE,
        nullptr);
    return GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(view));
}

gboolean Application::run_setup(gpointer self) noexcept
{
    auto& application = *static_cast<Application*>(self);
    application.m_setup_source = 0;
    std::string failure;
    try {
        if (application.m_builder.m_setup) {
            auto result = application.m_builder.m_setup(application);
            if (!result)
                failure = result.error().message;
        }
    } catch (const std::exception& exception) {
        failure = exception.what();
    } catch (...) {
        failure = "unknown error";
    }
    if (!failure.empty()) {
        // main() reports it and ends the process.
        application.m_setup_failure = Error { "the application's setup failed: " + failure };
        application.quit();
    }
    return G_SOURCE_REMOVE;
}

namespace {

// Counts the JSON text that a message would make, without making it, and
// stops counting once past `limit`. Strings count in UTF-16 units, a lower
// bound of their UTF-8 size; the core checks the exact size of what passes.
// Elements and members are counted as they are met, so that a huge array
// costs no more than the limit.
constexpr char kMeasureMessage[] = R"((function (value, limit) {
    let size = 0;
    const pending = [value];
    while (pending.length > 0) {
        const item = pending.pop();
        if (typeof item === 'string') {
            size += item.length + 2;
        } else if (item === null || typeof item !== 'object') {
            size += 8;
        } else if (Array.isArray(item)) {
            size += 2;
            for (let i = 0; i < item.length && size <= limit; ++i) {
                size += 1;
                pending.push(item[i]);
            }
        } else {
            size += 2;
            for (const key in item) {
                if (size > limit)
                    break;
                size += key.length + 4;
                pending.push(item[key]);
            }
        }
        if (size > limit)
            break;
    }
    return size;
}))";

// Whether `message` is larger than the bridge reads, told before any text
// of it is made: turning a message of hundreds of megabytes into JSON and
// parsing it would take several times its size in memory.
bool exceeds_message_limit(JSCValue* message)
{
    JSCContext* context = jsc_value_get_context(message);
    auto measure = GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context, kMeasureMessage, -1));
    if (!measure || !jsc_value_is_function(measure.get()))
        return false;
    auto size = GObjectPtr<JSCValue>::adopt(jsc_value_function_call(measure.get(), JSC_TYPE_VALUE, message, G_TYPE_DOUBLE,
        static_cast<double>(kMaxMessageBytes), G_TYPE_NONE));
    // An exception (a getter that throws, say) leaves the check to the core.
    if (jsc_context_get_exception(context)) {
        jsc_context_clear_exception(context);
        return false;
    }
    return size && jsc_value_is_number(size.get()) && jsc_value_to_double(size.get()) > static_cast<double>(kMaxMessageBytes);
}

}

void Application::on_bridge_message(WebWindow& window, JSCValue* message, WebKitScriptMessageReply* reply)
{
    auto pending = std::make_shared<PendingReply>(message, reply);
    Responder respond = [pending](Result<Json> result) { pending->answer(result); };
    try {
        // The message does not say which page sent it; the view's own URL
        // does, and the view never shows anything but the application's page.
        const char* url = webkit_web_view_get_uri(window.view());
        Caller caller { window.label(), "", url ? url : "" };
        if (exceeds_message_limit(message)) {
            respond(Error { message_too_large() });
            return;
        }
        GCharPtr text(jsc_value_to_json(message, 0));
        route_message({ m_manifest.permissions, m_builder.m_commands, m_facilities }, text ? std::string_view(text.get()) : std::string_view(), caller, respond);
    } catch (const std::exception& exception) {
        respond(Error { std::string("the call failed: ") + exception.what() });
    } catch (...) {
        respond(Error { "the call failed" });
    }
}

void Application::on_command_line(CommandLineAction action, Started started)
{
    if (m_builder.m_command_line)
        m_builder.m_command_line(*this, action, started);
}

std::optional<Rect> Application::work_area_under_pointer() const
{
    GdkDisplay* display = gdk_display_get_default();
    auto pointer = pointer_position(display);
    if (!pointer)
        return std::nullopt;
    return work_area(gdk_display_get_monitor_at_point(display, pointer->x, pointer->y));
}

void Application::quit()
{
    g_application_quit(m_gapplication);
}

void Application::on_window_event(WebWindow& window, WindowEvent event)
{
    if (m_builder.m_window_event)
        m_builder.m_window_event(*this, window, event);
}

void Application::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) noexcept
{
    auto& application = *static_cast<Application*>(self);
    const auto& identity = application.m_manifest.identity;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, identity.product_name.c_str());
    webkit_application_info_set_version(info, static_cast<guint64>(identity.version.major), static_cast<guint64>(identity.version.minor), static_cast<guint64>(identity.version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    try {
        application.m_session_connections.emplace_back(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
    } catch (...) {
        // Without the connection WebDriver gets no browsing context and
        // reports that itself.
    }
}

WebKitWebView* Application::on_create_web_view(WebKitAutomationSession*, gpointer self) noexcept
{
    auto& application = *static_cast<Application*>(self);
    try {
        // WebDriver drives the popup's own page, in the popup window, so that
        // what it sees is what the user sees.
        WebWindow* window = application.window(kMainWindowLabel);
        if (!window)
            return nullptr;
        auto view = application.create_web_view(Automation::Allowed);
        WebKitWebView* raw = view.get();
        window->set_view(std::move(view));
        return raw;
    } catch (...) {
        return nullptr;
    }
}

}
