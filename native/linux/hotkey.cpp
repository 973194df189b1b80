/*
 * Gives the program one system-wide key, in one of two ways that GlobalHotkey::take picks from the
 * session and the display. X11KeyGrab settles the matter at once: grab() ends up holding the key
 * in each lock state or holding nothing, and on_event then turns raw key events into calls of the
 * press callback. PortalShortcut is a chain of asynchronous D-Bus steps (version, session,
 * binding) in which each Response starts the step kept in m_next, and presses come later as
 * Activated signals. Both hand `this` to C callbacks, so their destructors detach those callbacks,
 * and exceptions are stopped before they reach C code.
 */
#include "hotkey.h"

#include "base/identity.h"
#include "desktop/global_shortcut.h"
#include "display.h"
#include "glib_support.h"

#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace brindlewick::gtk_shell {

namespace {

void say(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

// The X11 key grab. The grab belongs to the root window, so the X server
// sends the key to this program whichever window has the focus; a GDK event
// filter on the root window takes it before GTK sees it.
class X11KeyGrab final : public GlobalHotkey {
public:
    X11KeyGrab(GdkDisplay* display, Pressed pressed)
        : m_display(display)
        , m_xdisplay(gdk_x11_display_get_xdisplay(display))
        , m_root(gdk_x11_get_default_root_xwindow())
        , m_pressed(std::move(pressed))
    {
    }

    ~X11KeyGrab() override
    {
        // The filter carries `this`, so it must go before the object does. After a failed grab()
        // there is nothing to undo here: m_filtered is still false and m_grabbed is empty.
        if (m_filtered)
            gdk_window_remove_filter(gdk_get_default_root_window(), on_event, this);
        ungrab();
    }

    enum class Outcome { Grabbed, Taken, NoSuchKey };

    // Taken when another client holds the key (the X server refuses a
    // second passive grab of the same key and modifiers with BadAccess).
    Outcome grab(const Hotkey& hotkey)
    {
        // The server grabs keycodes, not symbols, so the keysym is looked up in the keymap of this
        // moment. The lookup happens once, here.
        m_keycode = XKeysymToKeycode(m_xdisplay, hotkey.keysym);
        if (m_keycode == 0)
            return Outcome::NoSuchKey;
        m_modifiers = real_modifiers(hotkey.modifiers);
        m_num_lock = XkbKeysymToModifiers(m_xdisplay, XK_Num_Lock);
        // A passive grab matches the modifier state exactly. For Ctrl+Alt (4 | 8 = 12), with Caps
        // Lock at 2 and Num Lock on Mod2 (16), the grabs are for 12, 14, 28 and 30.
        const std::array<unsigned, 4> locks { 0u, LockMask, m_num_lock, LockMask | m_num_lock };
        for (unsigned lock : locks) {
            unsigned modifiers = m_modifiers | lock;
            // If no modifier carries Num Lock, m_num_lock is 0 and the example becomes 12, 14, 12,
            // 14: the repeats are skipped, so m_grabbed names each state once.
            if (std::find(m_grabbed.begin(), m_grabbed.end(), modifiers) != m_grabbed.end())
                continue;
            gdk_x11_display_error_trap_push(m_display);
            XGrabKey(m_xdisplay, m_keycode, modifiers, m_root, False, GrabModeAsync, GrabModeAsync);
            // XGrabKey gets no reply and its error comes asynchronously. The round trip makes a
            // refusal arrive while the trap is still set, where it can be tied to this very grab.
            XSync(m_xdisplay, False);
            if (gdk_x11_display_error_trap_pop(m_display) != 0) {
                // One refused state gives up the whole key: the states grabbed in earlier rounds
                // are released, so the key never works only with, say, Caps Lock off.
                ungrab();
                return Outcome::Taken;
            }
            m_grabbed.push_back(modifiers);
        }
        // Added only after the last grab has succeeded. GDK keeps the bare `this` from here on, so
        // the object must stay at its address.
        gdk_window_add_filter(gdk_get_default_root_window(), on_event, this);
        m_filtered = true;
        return Outcome::Grabbed;
    }

private:
    // The X modifier bits for the hotkey's modifiers. Alt, Super, Hyper and
    // Meta are virtual in GDK: the keymap says which of Mod1..Mod5 each is.
    unsigned real_modifiers(Modifier modifiers) const
    {
        unsigned state = 0;
        if (has(modifiers, Modifier::Shift))
            state |= GDK_SHIFT_MASK;
        if (has(modifiers, Modifier::Ctrl))
            state |= GDK_CONTROL_MASK;
        // Alt is taken as Mod1 directly; only Super, Hyper and Meta go through the keymap below.
        if (has(modifiers, Modifier::Alt))
            state |= GDK_MOD1_MASK;
        auto virtual_state = static_cast<GdkModifierType>(0);
        if (has(modifiers, Modifier::Super))
            virtual_state = static_cast<GdkModifierType>(virtual_state | GDK_SUPER_MASK);
        if (has(modifiers, Modifier::Hyper))
            virtual_state = static_cast<GdkModifierType>(virtual_state | GDK_HYPER_MASK);
        if (has(modifiers, Modifier::Meta))
            virtual_state = static_cast<GdkModifierType>(virtual_state | GDK_META_MASK);
        if (virtual_state) {
            // This adds the real bits but leaves the virtual ones set. With Super on Mod4, the
            // GDK_SUPER_MASK bit stays and Mod4Mask (64) joins it; the mask on return keeps just
            // the 64, which is what XGrabKey and the comparison in on_event need.
            gdk_keymap_map_virtual_modifiers(gdk_keymap_get_for_display(m_display), &virtual_state);
            state |= virtual_state;
        }
        return state & (ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask);
    }

    void ungrab()
    {
        if (m_grabbed.empty())
            return;
        gdk_x11_display_error_trap_push(m_display);
        for (unsigned modifiers : m_grabbed)
            XUngrabKey(m_xdisplay, m_keycode, modifiers, m_root);
        XSync(m_xdisplay, False);
        // Errors are dropped, since there is nothing left to do about a key that is being given
        // up.
        gdk_x11_display_error_trap_pop_ignored(m_display);
        // The empty list makes a second call, such as the destructor's after a failed grab(), do
        // nothing.
        m_grabbed.clear();
    }

    static GdkFilterReturn on_event(GdkXEvent* native, GdkEvent*, gpointer self) noexcept
    {
        auto& grab = *static_cast<X11KeyGrab*>(self);
        auto* event = static_cast<XEvent*>(native);
        if (event->type != KeyPress && event->type != KeyRelease)
            return GDK_FILTER_CONTINUE;
        const XKeyEvent& key = event->xkey;
        // Takes out the lock bits and everything above the eight modifier bits, such as held mouse
        // buttons. Ctrl+Alt pressed with both locks on arrives as 30 and becomes 12, equal to
        // m_modifiers.
        unsigned state = key.state & ~(LockMask | grab.m_num_lock) & 0xff;
        if (key.keycode != grab.m_keycode)
            return GDK_FILTER_CONTINUE;
        // A release counts whatever its modifiers are: a user who lets go of Ctrl before the key
        // sends a release without Ctrl, and m_held would otherwise stay set and swallow the next
        // press.
        if (event->type == KeyRelease) {
            grab.m_held = false;
            return GDK_FILTER_REMOVE;
        }
        if (state != grab.m_modifiers)
            return GDK_FILTER_CONTINUE;
        // GDK asks for detectable auto-repeat, so a held key sends presses
        // without releases in between: only the first one counts.
        if (grab.m_held)
            return GDK_FILTER_REMOVE;
        // Set before the callback runs, so the press counts as handled even if the callback
        // throws.
        grab.m_held = true;
        try {
            if (grab.m_pressed)
                grab.m_pressed(static_cast<std::uint32_t>(key.time));
        } catch (...) {
        }
        return GDK_FILTER_REMOVE;
    }

    GdkDisplay* m_display;
    Display* m_xdisplay;
    Window m_root;
    Pressed m_pressed;
    KeyCode m_keycode { 0 };
    unsigned m_modifiers { 0 };
    unsigned m_num_lock { 0 };
    // The modifier states that the server has granted, which are exactly those ungrab() gives
    // back.
    std::vector<unsigned> m_grabbed;
    bool m_filtered { false };
    bool m_held { false };
};

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kShortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";
constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";
// The program's own name for the shortcut: sent in BindShortcuts and compared in on_activated, so
// both must use the same one.
constexpr char kShortcutId[] = "toggle";

// The shortcut bound through the GlobalShortcuts portal. Each portal call
// answers with a request object whose Response signal carries the result,
// so the steps below subscribe to the Response first and then call.
class PortalShortcut final : public GlobalHotkey {
public:
    PortalShortcut(GDBusConnection* connection, const Hotkey& hotkey, Pressed pressed, Bound bound)
        : m_connection(GObjectPtr<GDBusConnection>::retain(connection))
        , m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new()))
        , m_hotkey(hotkey)
        , m_pressed(std::move(pressed))
        , m_bound(std::move(bound))
    {
    }

    ~PortalShortcut() override
    {
        // Pending calls then finish as cancelled, and on_call_answer returns without touching this
        // object, which is gone by that time.
        g_cancellable_cancel(m_cancellable.get());
        m_response.reset();
        m_activated.reset();
        if (!m_session.empty()) {
            // Sent without a callback or the cancellable, because nobody is left to hear the
            // answer. The flag keeps the bus from starting a portal just to close a session.
            g_dbus_connection_call(m_connection.get(), kPortalName, m_session.c_str(), "org.freedesktop.portal.Session", "Close",
                nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
        }
    }

    // Step 1: ask whether the desktop's portal has the GlobalShortcuts
    // interface at all (sway's and Plasma 5's have not).
    void start()
    {
        // Only whether a reply comes matters; the version number itself is not read. A reply of a
        // type other than (v) counts as an error too.
        g_dbus_connection_call(m_connection.get(), kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1,
            m_cancellable.get(), on_call_answer<PortalShortcut, &PortalShortcut::on_version>, this);
    }

private:
    // The object path of the request that a call with `token` makes, which
    // the portal derives from this connection's unique name.
    std::string request_path(const std::string& token) const
    {
        // For the unique name ":1.42" and the token "t1" this gives
        // /org/freedesktop/portal/desktop/request/1_42/t1.
        std::string sender = g_dbus_connection_get_unique_name(m_connection.get());
        if (!sender.empty() && sender[0] == ':')
            sender.erase(0, 1);
        for (char& c : sender) {
            if (c == '.')
                c = '_';
        }
        return std::string(kPortalPath) + "/request/" + sender + "/" + token;
    }

    // The counter gives each request a path of its own. The token becomes one element of a D-Bus
    // object path, so it may hold only ASCII letters, digits and underscores.
    std::string next_token() { return std::string(kProgramName) + std::to_string(++m_tokens); }

    void expect_response(const std::string& path, void (PortalShortcut::*step)(guint32, GVariant*))
    {
        // One Response is awaited at a time: a new expectation replaces the earlier subscription,
        // step and path together.
        m_response.reset();
        m_next = step;
        m_response_path = path;
        m_response = SignalSubscription(m_connection.get(), g_dbus_connection_signal_subscribe(m_connection.get(), kPortalName, kRequestInterface, "Response",
            path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, this, nullptr));
    }

    void on_version(GVariant* reply, const GError*)
    {
        if (!reply) {
            say(shortcut_binding_hint(session_desktop(), m_hotkey));
            return;
        }
        create_session();
    }

    // Step 2: a session, which holds the shortcut for as long as it lives.
    void create_session()
    {
        std::string token = next_token();
        expect_response(request_path(token), &PortalShortcut::on_session_created);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token.c_str()));
        g_dbus_connection_call(m_connection.get(), kPortalName, kPortalPath, kShortcutsInterface, "CreateSession",
            g_variant_new("(a{sv})", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
            m_cancellable.get(), on_call_answer<PortalShortcut, &PortalShortcut::on_request_made>, this);
    }

    void on_session_created(guint32 code, GVariant* results)
    {
        const char* session = nullptr;
        // Code 0 means success. A session_handle that is missing or is not a string fails the
        // lookup, and the chain ends here with m_session empty.
        if (code != 0 || !g_variant_lookup(results, "session_handle", "&s", &session) || !session) {
            say(std::string(kProgramName) + ": the desktop's portal gave no session for the hotkey; bind `" + kProgramName + " --toggle` to a key in its settings");
            return;
        }
        // Copied, since `session` points into `results`. From here on the destructor has a session
        // to close.
        m_session = session;
        // Subscribed before the binding is asked for, so that a press right after it is not
        // missed.
        m_activated = SignalSubscription(m_connection.get(), g_dbus_connection_signal_subscribe(m_connection.get(), kPortalName, kShortcutsInterface, "Activated",
            kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_activated, this, nullptr));
        bind_shortcut();
    }

    // Step 3: the one shortcut, with the configured key as its preferred
    // trigger; the desktop may ask the user to confirm or change it.
    void bind_shortcut()
    {
        std::string token = next_token();
        expect_response(request_path(token), &PortalShortcut::on_shortcut_bound);
        GVariantBuilder shortcut;
        g_variant_builder_init(&shortcut, G_VARIANT_TYPE_VARDICT);
        std::string description = std::string("Show or hide ") + kProductName;
        g_variant_builder_add(&shortcut, "{sv}", "description", g_variant_new_string(description.c_str()));
        g_variant_builder_add(&shortcut, "{sv}", "preferred_trigger", g_variant_new_string(hotkey_trigger(m_hotkey).c_str()));
        GVariantBuilder shortcuts;
        g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
        // Adding or passing a builder this way also ends it, so none of the three needs clearing
        // afterwards.
        g_variant_builder_add(&shortcuts, "(sa{sv})", kShortcutId, &shortcut);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_dbus_connection_call(m_connection.get(), kPortalName, kPortalPath, kShortcutsInterface, "BindShortcuts",
            g_variant_new("(oa(sa{sv})sa{sv})", m_session.c_str(), &shortcuts, "", &options), G_VARIANT_TYPE("(o)"),
            G_DBUS_CALL_FLAGS_NONE, -1, m_cancellable.get(), on_call_answer<PortalShortcut, &PortalShortcut::on_request_made>, this);
    }

    void on_shortcut_bound(guint32 code, GVariant*)
    {
        // The last step: no further Response is expected, while m_activated stays for the presses.
        m_response.reset();
        if (code == 0) {
            if (m_bound)
                m_bound();
            return;
        }
        say(std::string(kProgramName) + ": the desktop did not bind the hotkey " + hotkey_label(m_hotkey) + "; bind `" + kProgramName + " --toggle` to a key in its settings");
    }

    void on_request_made(GVariant* reply, const GError* error)
    {
        if (!reply) {
            m_response.reset();
            say(std::string(kProgramName) + ": the desktop's portal refused the hotkey: " + (error ? error->message : "no answer"));
            return;
        }
        // Portals before version 0.9 of the request API may answer with a
        // path of their own; the Response then comes there.
        const char* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        // A null m_next means that no step is waiting, so there is nothing to move to the other
        // path.
        if (path && m_next && m_response_path != path)
            expect_response(path, m_next);
    }

    static void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data) noexcept
    {
        auto& self = *static_cast<PortalShortcut*>(data);
        try {
            guint32 code = 2;
            g_autoptr(GVariant) results = nullptr;
            g_variant_get(parameters, "(u@a{sv})", &code, &results);
            // Cleared before the step runs, because the step may set the next one:
            // on_session_created leads to on_shortcut_bound through expect_response, and clearing
            // afterwards would lose it. It also makes a repeated Response do nothing.
            auto step = std::exchange(self.m_next, nullptr);
            if (step)
                (self.*step)(code, results);
        } catch (...) {
        }
    }

    static void on_activated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data) noexcept
    {
        auto& self = *static_cast<PortalShortcut*>(data);
        try {
            const char* session = nullptr;
            const char* id = nullptr;
            // The strings are borrowed from `parameters` and hold only during this callback; the
            // time and the options are skipped.
            g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
            if (self.m_session != session || std::string_view(id) != kShortcutId)
                return;
            if (self.m_pressed)
                self.m_pressed(0);
        } catch (...) {
        }
    }

    GObjectPtr<GDBusConnection> m_connection;
    // Shared by all calls that answer to this object, so one cancel in the destructor covers them.
    GObjectPtr<GCancellable> m_cancellable;
    Hotkey m_hotkey;
    Pressed m_pressed;
    Bound m_bound;
    unsigned m_tokens { 0 };
    SignalSubscription m_response;
    std::string m_response_path;
    void (PortalShortcut::*m_next)(guint32, GVariant*) { nullptr };
    SignalSubscription m_activated;
    std::string m_session;
};

}

std::unique_ptr<GlobalHotkey> GlobalHotkey::take(GdkDisplay* display, const Hotkey& hotkey, Pressed pressed, Bound bound, Failed failed)
{
    // A Wayland session lets no client grab keys, also not through
    // XWayland (an X11 grab there sees only keys meant for X11 windows).
    bool wayland_session = g_getenv("WAYLAND_DISPLAY") || (display && !GDK_IS_X11_DISPLAY(display));
    // A null display does not get here and goes on to the portal, as does an X11 display inside a
    // Wayland session.
    if (!wayland_session && display && GDK_IS_X11_DISPLAY(display)) {
        auto grab = std::make_unique<X11KeyGrab>(display, std::move(pressed));
        auto outcome = grab->grab(hotkey);
        switch (outcome) {
        case X11KeyGrab::Outcome::Grabbed:
            // Runs before the caller has the returned object, so the callback must not count on
            // having it.
            if (bound)
                bound();
            return grab;
        case X11KeyGrab::Outcome::Taken:
        case X11KeyGrab::Outcome::NoSuchKey: {
            std::string line = outcome == X11KeyGrab::Outcome::Taken ? hotkey_taken_message(hotkey)
                : std::string(kProgramName) + ": no key of this keyboard makes " + keysym_name(hotkey.keysym) + ", so the hotkey " + hotkey_label(hotkey) + " is not set; choose another with `hotkey` in config.toml";
            say(line);
            if (failed)
                failed(line);
            return nullptr;
        }
        }
        return nullptr;
    }
    GApplication* application = g_application_get_default();
    // Borrowed from the application; PortalShortcut takes a reference of its own. It is null when
    // the application has no bus connection.
    GDBusConnection* connection = application ? g_application_get_dbus_connection(application) : nullptr;
    if (!connection) {
        say(shortcut_binding_hint(session_desktop(), hotkey));
        return nullptr;
    }
    auto shortcut = std::make_unique<PortalShortcut>(connection, hotkey, std::move(pressed), std::move(bound));
    // The answers come through the main loop after this returns. A non-null result therefore means
    // only that the portal is being asked: `bound` tells of success, and later failures go to
    // standard error, not to `failed`.
    shortcut->start();
    return shortcut;
}

}
