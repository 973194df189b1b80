#pragma once

#include "config/hotkey.h"

#include <string>
#include <string_view>

namespace brindlewick {

// What to tell the user when the desktop offers no way for a program to take
// a key of its own (a Wayland compositor without the GlobalShortcuts portal):
// how to bind `brindlewick --toggle` to `hotkey` in that desktop, which
// `current_desktop` (as $XDG_CURRENT_DESKTOP does, a colon-separated list;
// see current_desktop() in desktop/display_backend.h) names.
// One line, without its end.
std::string shortcut_binding_hint(std::string_view current_desktop, const Hotkey& hotkey);

// The same one line for when the hotkey is taken by another program on X11.
std::string hotkey_taken_message(const Hotkey& hotkey);

}
