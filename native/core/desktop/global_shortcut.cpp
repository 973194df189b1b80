/*
 * Builds the one-line texts that tell the user how to bind the toggle command by hand, or that the
 * hotkey is taken. shortcut_binding_hint walks the desktop names in order, and the first one it
 * knows picks the wording. For the compositors set up through a config file, a small helper spells
 * the hotkey in that file's syntax, and these helpers share modifiers() for the names and their
 * order. The code only returns text; it keeps no state and edits no configuration.
 */
#include "desktop/global_shortcut.h"

#include "base/identity.h"
#include "base/text.h"

#include <vector>

namespace brindlewick {

namespace {

// How a desktop's configuration spells the four modifiers.
struct ModifierNames {
    // The helpers below fill these fields by position, so reordering them would silently swap
    // modifier names.
    const char* ctrl;
    const char* alt;
    const char* shift;
    const char* super;
};

// The hotkey's modifiers in `names`, joined by `separator`.
std::string modifiers(const Hotkey& hotkey, const ModifierNames& names, std::string_view separator)
{
    std::string joined;
    auto add = [&](const char* name) {
        if (!joined.empty())
            joined += separator;
        joined += name;
    };
    if (has(hotkey.modifiers, Modifier::Ctrl))
        add(names.ctrl);
    // Alt and Meta share one name, and a single test for both keeps it from appearing twice; Super
    // and Hyper are paired the same way below.
    if (has(hotkey.modifiers, Modifier::Alt) || has(hotkey.modifiers, Modifier::Meta))
        add(names.alt);
    if (has(hotkey.modifiers, Modifier::Shift))
        add(names.shift);
    if (has(hotkey.modifiers, Modifier::Super) || has(hotkey.modifiers, Modifier::Hyper))
        add(names.super);
    return joined;
}

// The modifiers and the key's keysym name as one "A+B+key" chord.
std::string chord(const Hotkey& hotkey, const ModifierNames& names)
{
    std::string mods = modifiers(hotkey, names, "+");
    // Without modifiers the key stands alone, with no leading "+".
    return (mods.empty() ? mods : mods + "+") + keysym_name(hotkey.keysym);
}

// sway's own spelling: Ctrl+Mod1+space.
std::string sway_keys(const Hotkey& hotkey) { return chord(hotkey, { "Ctrl", "Mod1", "Shift", "Mod4" }); }

// Hyprland's: "CTRL ALT, space".
std::string hyprland_keys(const Hotkey& hotkey)
{
    // The comma stays even without modifiers, giving ", space": Hyprland reads the fields by
    // position, and the first may be empty.
    return modifiers(hotkey, { "CTRL", "ALT", "SHIFT", "SUPER" }, " ") + ", " + keysym_name(hotkey.keysym);
}

// riverctl's: the modifiers (or None) and the key as two arguments.
std::string river_keys(const Hotkey& hotkey)
{
    std::string mods = modifiers(hotkey, { "Control", "Alt", "Shift", "Super" }, "+");
    // riverctl takes modifiers and key as separate arguments, so "None" holds the first place when
    // there are none.
    return (mods.empty() ? std::string("None") : mods) + " " + keysym_name(hotkey.keysym);
}

// niri's: Ctrl+Alt+space.
std::string niri_keys(const Hotkey& hotkey) { return chord(hotkey, { "Ctrl", "Alt", "Shift", "Super" }); }

}

std::string shortcut_binding_hint(std::string_view current_desktop, const Hotkey& hotkey)
{
    const std::string command = std::string(kProgramName) + " --toggle";
    const std::string start = std::string(kProgramName) + ": this desktop offers no global shortcut portal, so the hotkey "
        + hotkey_label(hotkey) + " is not set; ";
    // Names must match whole and in this exact case. With "ubuntu:GNOME" the first entry matches
    // nothing and the second gives the GNOME text.
    for (std::string_view name : split_list(current_desktop, ":")) {
        if (name == "sway")
            return start + "add `bindsym " + sway_keys(hotkey) + " exec " + command + "` to ~/.config/sway/config";
        if (name == "Hyprland")
            return start + "add `bind = " + hyprland_keys(hotkey) + ", exec, " + command + "` to ~/.config/hypr/hyprland.conf";
        if (name == "river")
            return start + "add `riverctl map normal " + river_keys(hotkey) + " spawn '" + command + "'` to ~/.config/river/init";
        // niri's spawn takes the program and each argument as separate strings, so `command`
        // cannot be used here as it is.
        if (name == "niri")
            return start + "add `" + niri_keys(hotkey) + " { spawn \"" + kProgramName + "\" \"--toggle\"; }` to the binds of ~/.config/niri/config.kdl";
        if (name == "GNOME")
            return start + "bind it in Settings > Keyboard > Keyboard Shortcuts > Custom Shortcuts with the command `" + command + "`";
        if (name == "KDE")
            return start + "bind it in System Settings > Shortcuts > Add New > Command with the command `" + command + "`";
    }
    // Reached when the list is empty or names no desktop known above.
    return start + "bind `" + command + "` to " + hotkey_label(hotkey) + " in your desktop's keyboard settings";
}

std::string hotkey_taken_message(const Hotkey& hotkey)
{
    return std::string(kProgramName) + ": the hotkey " + hotkey_label(hotkey)
        + " is taken by another program; choose another with `hotkey` in config.toml (\"\" for none)";
}

}
