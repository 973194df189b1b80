/*
 * Builds the web context, its settings and the startup windows, then carries what pages, command
 * lines, window events and automation sessions bring to the handlers held by the builder. The
 * constructor turns the facilities into bridge calls; start() makes the context and settings
 * first, because create_web_view() reads both, and leaves the setup step to an idle source. The
 * static callbacks get the Application back from a raw pointer, so their sources and signal
 * connections are kept as members and must be dropped before the object goes.
 */
#include "application.h"

#include "display.h"
#include "message_size.h"
#include "pending_reply.h"
#include "page_scheme.h"
#include "base/identity.h"
#include "base/text.h"

#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

namespace brindlewick::gtk_shell {

Application::Application(AppBuilder&& builder, Manifest manifest, GApplication* gapplication)
    : m_builder(std::move(builder))
    , m_manifest(std::move(manifest))
    , m_gapplication(gapplication)
{
    // Reads m_builder, since the parameter has been moved from. The raw facility pointer in each
    // callback stays good because m_builder owns the facilities as long as this object lives.
    for (auto& facility : m_builder.m_facilities) {
        m_facilities.add({ std::string(facility->key()), facility->arguments(), [this, facility = facility.get()](const Call& call, const Responder& respond) {
                              // Looked up at each call, so a label with no window gives the
                              // facility a null parent instead of a stale pointer.
                              WebWindow* window = this->window(call.caller.window_label);
                              facility->handle(call, window ? window->gtk_window() : nullptr, respond);
                          } });
    }
}

Application::~Application()
{
    // The idle sources go first: their callbacks hold this object as a raw pointer and would
    // otherwise run on freed memory if the loop turned again.
    m_setup_source.reset();
    m_command_lines_source.reset();
    m_session_connections.clear();
    m_automation_started.disconnect();
    m_hotkey.reset();
    m_tray.reset();
    // The windows hold this object as their client, so they go while its members and overrides
    // still exist.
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
    // Assigned only on success, so a failed attempt leaves an earlier icon in place, while a
    // second success replaces it.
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
        // Startup views refuse automation even when the builder allows it; a WebDriver session
        // gets its own view through on_create_web_view().
        auto window = std::make_unique<WebWindow>(definition, create_web_view(Automation::Refused), static_cast<WebWindowClient&>(*this));
        if (definition.visible)
            window->show();
        m_windows.push_back(std::move(window));
    }

    // High priority is -100 in GLib, and lower numbers run first, so setup precedes pending work
    // at the default priority of 0.
    m_setup_source = SourceId(g_idle_add_full(G_PRIORITY_HIGH, run_setup, this, nullptr));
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
    // GLib removes the source when this callback returns G_SOURCE_REMOVE, so the id is given up
    // first and the destructor does not remove it again.
    application.m_setup_source.forget();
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

void Application::on_bridge_message(WebWindow& window, JSCValue* message, WebKitScriptMessageReply* reply)
{
    // Shared because Responder is a copyable function: a handler may keep a copy and answer after
    // this method has returned.
    auto pending = std::make_shared<PendingReply>(message, reply);
    Responder respond = [pending](Result<Json> result) { pending->answer(result); };
    try {
        // The message does not say which page sent it; the view's own URL
        // does, and the view never shows anything but the application's page.
        const char* url = webkit_web_view_get_uri(window.view());
        Caller caller { window.label(), "", url ? url : "" };
        // Measured before the conversion, so an oversized message costs no JSON text here.
        if (exceeds_message_limit(message)) {
            respond(Error { message_too_large() });
            return;
        }
        // JavaScriptCore gives null for a value with no JSON form; the router then gets an empty
        // string.
        GCharPtr text(jsc_value_to_json(message, 0));
        route_message({ m_manifest.permissions, m_builder.m_calls, m_facilities }, text ? std::string_view(text.get()) : std::string_view(), caller, respond);
    } catch (const std::exception& exception) {
        respond(Error { std::string("the call failed: ") + exception.what() });
    } catch (...) {
        respond(Error { "the call failed" });
    }
}

void Application::on_command_line(CommandLineAction action, Started started)
{
    // This check also covers run_command_lines(), which calls the handler without testing it:
    // nothing is queued when there is none.
    if (!m_builder.m_command_line)
        return;
    if (started == Started::Now) {
        m_builder.m_command_line(*this, action, started);
        return;
    }
    // GApplication answers the sender when this handler returns; the
    // actions follow at once, in the order they came.
    m_command_lines.push_back(action);
    // One source serves the whole queue: three actions arriving before it runs are done in one
    // pass.
    if (!m_command_lines_source)
        m_command_lines_source = SourceId(g_idle_add_full(G_PRIORITY_HIGH, run_command_lines, this, nullptr));
}

gboolean Application::run_command_lines(gpointer self) noexcept
{
    auto& application = *static_cast<Application*>(self);
    application.m_command_lines_source.forget();
    // The batch is taken out before the loop, so an action queued by a handler goes into a fresh
    // vector under a new source and cannot disturb this iteration.
    auto actions = std::exchange(application.m_command_lines, {});
    for (auto action : actions) {
        // A try per action, so that one failure does not drop the actions after it.
        try {
            application.m_builder.m_command_line(application, action, Started::Before);
        } catch (const std::exception& exception) {
            // The sender has had its answer: the failure is said here.
            std::fprintf(stderr, "%s: %s\n", kProgramName, exception.what());
        } catch (...) {
        }
    }
    return G_SOURCE_REMOVE;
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
        // Kept for each session so that the destructor can disconnect them before self becomes
        // invalid.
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
        // Taken before the move empties view; the window owns the view afterwards and WebDriver
        // only borrows the pointer.
        WebKitWebView* raw = view.get();
        window->set_view(std::move(view));
        return raw;
    } catch (...) {
        return nullptr;
    }
}

}
