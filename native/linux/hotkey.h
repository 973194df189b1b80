#pragma once

#include "config/hotkey.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace brindlewick::gtk_shell {

// A key that reaches the program wherever the keyboard focus is. On X11 it
// is a passive grab of the key on the root window, made once for each state
// of Caps Lock and Num Lock so that neither keeps it from firing. On Wayland,
// where no client may grab keys, it is a shortcut bound through the
// org.freedesktop.portal.GlobalShortcuts portal, where the desktop offers
// one. What cannot be had (a key that another program holds, a desktop
// without the portal) is said in one line on standard error, and the
// program goes on without the key.
class GlobalHotkey {
public:
    // Called on the main loop each time the key goes down (not again while
    // it is held), with the time of the press in the X server's clock; 0
    // where there is none (the portal's time is in a clock of its own).
    using Pressed = std::function<void(std::uint32_t timestamp)>;
    // Called once the key is in place: at once on X11, when the portal has
    // bound the shortcut on Wayland; never when it could not be had.
    using Bound = std::function<void()>;
    // Called with the line that says why, when the key is held by another
    // program or no key of the keyboard makes it: mistakes the user can mend.
    using Failed = std::function<void(const std::string& why)>;

    // Takes `hotkey` in the way the display allows. Returns nothing when
    // there is no way at all (the line on standard error says why); the key
    // stays taken until the object is destroyed.
    static std::unique_ptr<GlobalHotkey> take(GdkDisplay*, const Hotkey&, Pressed, Bound, Failed = {});

    virtual ~GlobalHotkey() = default;

protected:
    GlobalHotkey() = default;
    GlobalHotkey(const GlobalHotkey&) = delete;
    GlobalHotkey& operator=(const GlobalHotkey&) = delete;
};

}
