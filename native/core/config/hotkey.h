#pragma once

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindlewick {

// The modifier keys a hotkey can hold, as flags.
enum class Modifier : unsigned {
    None = 0,
    Shift = 1 << 0,
    Ctrl = 1 << 1,
    Alt = 1 << 2,
    Super = 1 << 3,
    Hyper = 1 << 4,
    Meta = 1 << 5,
};

constexpr Modifier operator|(Modifier a, Modifier b)
{
    return static_cast<Modifier>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

constexpr bool has(Modifier set, Modifier one)
{
    return (static_cast<unsigned>(set) & static_cast<unsigned>(one)) != 0;
}

// One key with its modifiers, the key as an X keysym (the key names of GTK's
// accelerator syntax are keysym names). A letter is always its lower-case
// keysym, as GTK keeps it, so that "<Ctrl>A" and "<Ctrl>a" are the same key.
struct Hotkey {
    Modifier modifiers { Modifier::None };
    std::uint32_t keysym { 0 };
    bool operator==(const Hotkey&) const = default;
};

// The hotkey when config.toml does not name one.
inline constexpr std::string_view kDefaultHotkey = "<Ctrl><Alt>space";

// Reads GTK's accelerator syntax: modifiers in angle brackets (<Ctrl>,
// <Control>, <Primary>, <Alt>, <Shift>, <Super>, <Hyper>, <Meta>, in any case)
// followed by one key name ("space", "F12", "a"). The empty text is no
// hotkey at all. The error says what is wrong, for the config's message.
Result<std::optional<Hotkey>> parse_hotkey(std::string_view text);

// For people: "Ctrl+Alt+Space", as menus show shortcuts.
std::string hotkey_label(const Hotkey&);

// For the GlobalShortcuts portal's preferred trigger, in the shortcut
// syntax of the XDG specifications: "CTRL+ALT+space".
std::string hotkey_trigger(const Hotkey&);

// The keysym's own name ("space", "F12"), or a hexadecimal number for one
// without a name.
std::string keysym_name(std::uint32_t keysym);

}
