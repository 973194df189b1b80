#include "base/user_folders.h"
#include "application.h"
#include "desktop/autostart.h"
#include "clipboard_writer.h"
#include "desktop_theme.h"
#include "display.h"
#include "desktop/command_line.h"
#include "bridge/calls.h"
#include "embedded_page.h"
#include "base/environment.h"
#include "folder_picker.h"
#include "sway_panels.h"
#include "manifest/manifest.h"
#include "notifier.h"
#include "desktop/popup_controller.h"
#include "desktop/start_lock.h"
#include "projects/project_calls.h"
#include "config/settings.h"
#include "launch/launcher.h"
#include "config/user_config.h"
#include "desktop/tray_menu.h"
#include "base/state_file.h"
#include "base/worker.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

using namespace brindlewick;
using namespace brindlewick::gtk_shell;

namespace {

// Exit status of every failure that keeps the program from starting or
// going on.
constexpr int kFatalExitStatus = 101;

int fail(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    return kFatalExitStatus;
}

// The manifest-building routine is very deep (the permission tables are one
// large generated step), so it always runs on a thread of its own whose stack
// is large enough, whatever the main thread's stack is.
constexpr std::size_t kManifestStackBytes = 8 * 1024 * 1024;

struct ManifestBuild {
    std::optional<Result<Manifest>> result;
};

void* build_manifest_thread(void* data) noexcept
{
    pthread_setname_np(pthread_self(), "manifest-build");
    auto& build = *static_cast<ManifestBuild*>(data);
    try {
        build.result.emplace(build_manifest(embedded_page::page_files, embedded_page::default_window_icon));
    } catch (...) {
        build.result.reset();
    }
    return nullptr;
}

Result<Manifest> build_manifest_on_its_own_thread()
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, kManifestStackBytes);
    ManifestBuild build;
    pthread_t thread {};
    if (error == 0)
        error = pthread_create(&thread, &attributes, build_manifest_thread, &build);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return Error { std::string("unable to create thread with 8MiB stack: ") + std::strerror(error) };
    pthread_join(thread, nullptr);

    if (!build.result || !*build.result)
        return Error { "the generated context (application manifest) failed during its creation" };
    return std::move(*build.result);
}

// The popup draws without GL (WebKit's hardware acceleration is off), yet
// three separate paths load Mesa's software renderer and its LLVM into this
// process all the same, about 20 MiB of a program that runs all day. Each
// variable closes one path; one alone saves little. They are set only when
// unset, so that a value the user set wins, and the programs this one starts
// for the user do not get them (see OwnEnvironment). This must run before GTK
// or WebKit starts.
void keep_the_gl_stack_out()
{
    OwnEnvironment& own = own_environment();
    // GTK probes GLX when it is the first GTK client on a display, as at login.
    own.set_default("GDK_GL", "disable");
    // WebKit's acceleration check initialises EGL and creates a GL context
    // whatever the acceleration policy says.
    own.set_default("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    // Each web-process launch asks for the DRM main device, which initialises
    // EGL; any non-empty path skips that. This is not a documented WebKit
    // setting: run the memory benchmark (bench/app/run_bench.py) again
    // whenever the WebKit version changes. start_gtk() takes it back on
    // the Wayland backend, where it breaks drawing after a scale change.
    own.set_default("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null");
}

// A line said on standard error, without the "brindlewick: " it begins with.
std::string without_program_name(const std::string& line)
{
    std::string prefix = std::string(kProgramName) + ": ";
    return line.starts_with(prefix) ? line.substr(prefix.size()) : line;
}

// Shows the popup where it goes without an icon click: top centre of the
// work area of the monitor under the pointer.
void show_popup_without_icon(Application& app)
{
    WebWindow* window = app.window(kMainWindowLabel);
    if (!window)
        return;
    window->move_to(place_popup(std::nullopt, app.work_area_under_pointer(), window->positioning()));
    window->show();
    window->focus();
}

// The program a user would run again: the front program `brindlewick`
// puts its own path first in the arguments when it starts this one, so
// that is taken when it names a program; a start without the front (by its
// path, as tests do) names this very program.
std::filesystem::path program_run_by_user(const char* argv0)
{
    if (argv0 && g_path_is_absolute(argv0) && g_file_test(argv0, G_FILE_TEST_IS_EXECUTABLE))
        return argv0;
    GCharPtr self(g_file_read_link("/proc/self/exe", nullptr));
    return self ? std::filesystem::path(self.get()) : std::filesystem::path(kProgramName);
}

// What Start at login writes as Exec: the installed program, or the one
// that was run when it runs from a build folder.
std::string program_to_start_at_login(const std::filesystem::path& self)
{
    GCharPtr installed(g_find_program_in_path(kProgramName));
    std::optional<std::filesystem::path> found;
    if (installed)
        found = installed.get();
    return autostart_exec(self, found);
}

// Runs `task` on the GTK main thread, from whichever thread: the way back
// of the worker and of the launcher, which judges a start on a thread of its own.
void post_to_main(Worker::Task task)
{
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) noexcept -> gboolean {
            try {
                (*static_cast<Worker::Task*>(data))();
            } catch (...) {
            }
            return G_SOURCE_REMOVE;
        },
        new Worker::Task(std::move(task)), [](gpointer data) { delete static_cast<Worker::Task*>(data); });
}

// The running program: the user's folders, the programs it starts, the
// popup's click and focus rules and the native calls over them, built once
// by main() and alive until it returns.
class Program {
public:
    explicit Program(std::filesystem::path self)
        : m_self(std::move(self))
    {
        m_context.worker = &m_worker;
        m_worker.run([this] { remove_stale_temporaries(m_folders); });
        // Failures come from the worker's threads as well as the main loop.
        m_launcher.report_failures_to([this](const LaunchFailure& failure) {
            post_to_main([this, failure] { tell_launch_failure(failure); });
        });
    }

    // The suggestion commands answer through the worker: they end first.
    ~Program() { m_context.suggestion_runs.close(); }

    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    int run(int argc, char** argv, Automation automation, std::optional<StartLock> start_lock, Manifest manifest)
    {
        AppBuilder builder;
        builder.facility(std::make_unique<ClipboardWriter>());
        builder.facility(std::make_unique<FolderPicker>());
        builder.calls(native_calls(m_context));
        builder.setup([this](Application& app) { return set_up(app); });
        builder.on_window_event([this](Application&, PopupWindow& window, WindowEvent event) {
            m_popup.handle_window_event(event, window);
        });
        builder.automation(automation);
        builder.on_command_line([this](Application& app, CommandLineAction action, Started started) {
            handle_command_line(app, action, started);
        });
        builder.arguments(argc, argv);
        builder.start_lock(std::move(start_lock));

        auto ran = std::move(builder).run(std::move(manifest));
        if (!ran)
            return fail(ran.error().message);
        return *ran;
    }

    const UserFolders& folders() const { return m_folders; }

private:
    Result<std::monostate> set_up(Application& app)
    {
        m_context.popup = app.window(kMainWindowLabel);
        m_context.popup_controller = &m_popup;
        // The tray icon is a copy of the default window icon.
        std::span<const std::uint8_t> image = app.default_window_icon();
        auto created = app.create_tray_icon(image, [this](Application& app, Tray& tray, const IconEvent& event) {
            auto handle = [this, &app, &tray, event] {
                WebWindow* window = app.window(kMainWindowLabel);
                m_popup.handle_icon_event(event, window, [this, &tray, window]() -> std::optional<Point> {
                    auto place = tray.place();
                    if (!place)
                        return std::nullopt;
                    if (!place->icon && place->work_area)
                        place->panel_edge = m_panels.edge_of(*place->work_area);
                    return place_popup(*place, window->positioning(), window->text_direction());
                });
            };
            // A click whose place the bar does not say opens the popup next
            // to the bar, where sway tells where that is.
            if (auto place = tray.place(); place && !place->icon)
                m_panels.ask(handle);
            else
                handle();
        });
        if (!created)
            return created;
        app.tray()->on_no_tray([this] {
            // Without a tray only the hotkey and the command line open the
            // popup: say so where it is seen.
            std::string keys = m_hotkey_label.empty() ? std::string() : "press " + m_hotkey_label + " or ";
            m_notifier.notify("No system tray", keys + "run `" + std::string(kProgramName) + " --toggle` to open the popup");
        });
        auto set_menu = [this, &app](std::string hotkey) {
            app.tray()->set_menu([this, &app](TrayMenuAction action) { handle_tray_menu(app, action); },
                [this](TrayMenuAction action) { return action == TrayMenuAction::StartAtLogin && starts_at_login(m_folders); },
                std::move(hotkey));
        };
        set_menu({});
        // The menu names the hotkey only once the key works.
        take_hotkey(app, set_menu);
        return std::monostate {};
    }

    // Takes the hotkey that config.toml asks for. Once the key is in place,
    // `bound` gets its label for the tray menu.
    void take_hotkey(Application& app, std::function<void(std::string)> bound)
    {
        // The config is read once, on the worker as every user file is, and
        // the key is taken when the read comes back: a new hotkey counts from
        // the next start.
        m_worker.run([this, &app, bound = std::move(bound)]() mutable {
            LoadedConfig config = read_user_config(m_folders);
            m_config_errors.report(config);
            m_worker.post_to_main([this, &app, bound = std::move(bound), config = std::move(config)]() mutable {
                take_configured_hotkey(app, config, std::move(bound));
            });
        });
    }

    void take_configured_hotkey(Application& app, const LoadedConfig& config, std::function<void(std::string)> bound)
    {
        if (!config.errors.empty()) {
            std::string more = config.errors.size() > 1 ? " (+" + std::to_string(config.errors.size() - 1) + " more in the popup)" : "";
            m_notifier.notify("Mistakes in config.toml", config.errors.front() + more);
        }
        auto hotkey = configured_hotkey(config.config);
        if (!hotkey)
            return;
        app.set_hotkey(GlobalHotkey::take(
            gdk_display_get_default(), *hotkey, [this, &app](std::uint32_t timestamp) { handle_hotkey(app, timestamp); },
            [this, bound = std::move(bound), label = hotkey_label(*hotkey)]() {
                m_hotkey_label = label;
                bound(label);
            },
            [this](const std::string& why) { m_notifier.notify("The hotkey is not set", without_program_name(why)); }));
    }

    // A launch that failed where the user may not see it: the popup hid
    // (Enter hides it at once) or the program failed after it had started,
    // when the page was already told it started.
    void tell_launch_failure(const LaunchFailure& failure)
    {
        auto visible = m_context.popup ? m_context.popup->is_visible() : Result<bool>(false);
        if (!failure.late && visible && *visible)
            return;
        m_notifier.notify(failure.late ? "A program failed after it started" : "A program did not start", failure.message);
    }

    // The popup's notice line shows what no notification server took, the
    // next time the popup opens; a few are enough.
    void keep_unseen(const std::string& message)
    {
        constexpr std::size_t kMaxUnseen = 5;
        auto& unseen = m_context.unseen_notices;
        if (unseen.size() == kMaxUnseen)
            unseen.erase(unseen.begin());
        unseen.push_back(message);
    }

    // The hotkey toggles the popup as a click on the tray icon does (a press
    // that comes just after the popup lost the focus to it only hides it), but
    // shows it where the command line shows it.
    void handle_hotkey(Application& app, std::uint32_t timestamp)
    {
        WebWindow* window = app.window(kMainWindowLabel);
        // GDK never sees the press, which the key grab takes first: without
        // its time, the popup would map and ask for the focus with the time
        // of the user's last click in it, older than what the user typed
        // elsewhere since, and a window manager that prevents focus stealing
        // would leave the focus there.
        if (window)
            set_user_time(window->gtk_window(), timestamp);
        m_popup.handle_icon_event({ IconEvent::Kind::Click, MouseButton::Left, ButtonState::Up }, window, [&app, window]() -> std::optional<Point> {
            return place_popup(std::nullopt, app.work_area_under_pointer(), window->positioning());
        });
    }

    void handle_tray_menu(Application& app, TrayMenuAction action)
    {
        switch (action) {
        case TrayMenuAction::ShowPopup:
            show_popup_without_icon(app);
            return;
        case TrayMenuAction::OpenSnippetsFolder:
            m_worker.run([this] {
                std::lock_guard turn(m_context.in_turn);
                // The launcher says on standard error what went wrong.
                open_snippets_folder(m_context, [](Result<std::string>) { });
            });
            return;
        case TrayMenuAction::StartAtLogin: {
            // Done here, since the menu shows the new state as soon as this
            // returns; the entry is read without blocking and only up to its
            // small cap, and written as a few lines.
            auto state = starts_at_login(m_folders) ? StartAtLogin::Off : StartAtLogin::On;
            if (auto changed = set_start_at_login(m_folders, state, program_to_start_at_login(m_self)); !changed)
                std::fprintf(stderr, "%s: %s\n", kProgramName, changed.error().message.c_str());
            return;
        }
        case TrayMenuAction::Quit:
            app.quit();
            return;
        }
    }

    static void handle_command_line(Application& app, CommandLineAction action, Started started)
    {
        WebWindow* window = app.window(kMainWindowLabel);
        switch (action) {
        case CommandLineAction::Start:
            // A second start shows the running program's popup.
            if (started == Started::Before)
                show_popup_without_icon(app);
            return;
        case CommandLineAction::Show:
            show_popup_without_icon(app);
            return;
        case CommandLineAction::Toggle:
            if (auto visible = window ? window->is_visible() : Result<bool>(false); visible && *visible)
                window->hide();
            else
                show_popup_without_icon(app);
            return;
        case CommandLineAction::Hide:
            if (window)
                window->hide();
            return;
        case CommandLineAction::Quit:
            app.quit();
            return;
        }
    }

    // The program the user runs, which Start at login starts.
    std::filesystem::path m_self;
    UserFolders m_folders;
    // The one clock that everything measuring or keeping time reads.
    Clock m_clock;
    SystemProgramStarter m_starter { post_to_main };
    ConfigErrorReport m_config_errors;
    Launcher m_launcher { m_folders, m_starter, find_program_on_path, m_clock, &m_config_errors };
    PopupController m_popup { m_clock };
    SwayPanels m_panels;
    Notifier m_notifier { [this](const std::string& message) { keep_unseen(message); } };
    std::string m_hotkey_label;
    CallContext m_context { .app = m_folders, .launcher = m_launcher, .config_errors = &m_config_errors, .clock = m_clock };
    // Last, so that it stops (and its threads let go of the calls' state)
    // before anything it works on goes.
    Worker m_worker { kWorkerThreads, post_to_main, Worker::kMainTurnBudget, m_clock };
};

}

int main(int argc, char** argv)
{
    // Taken first, before any thread could read the environment it leaves.
    auto runtime = user_runtime_folder();
    auto start_lock = StartLock::inherited(runtime ? std::optional(start_lock_folder(*runtime)) : std::nullopt);
    auto parsed = command_line_or_answer(argc, argv);
    if (auto* status = std::get_if<int>(&parsed))
        return *status;
    Automation automation = std::get<CommandLine>(parsed).automation;
    keep_the_gl_stack_out();
    DesktopTheme::start_empty();
    g_set_prgname(kProgramName);
    g_set_application_name(kProductName);

    Program program(program_run_by_user(argv[0]));
    if (auto settings = settings_path(program.folders()); !settings)
        return fail(settings.error().message);

    auto manifest = build_manifest_on_its_own_thread();
    if (!manifest)
        return fail(manifest.error().message);
    return program.run(argc, argv, automation, std::move(start_lock), std::move(*manifest));
}
