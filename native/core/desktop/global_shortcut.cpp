#include "desktop/global_shortcut.h"

#include "base/identity.h"

#include <vector>

namespace brindlewick {

namespace {

std::vector<std::string_view> desktop_names(std::string_view list)
{
    std::vector<std::string_view> names;
    while (!list.empty()) {
        auto end = list.find(':');
        std::string_view name = list.substr(0, end);
        if (!name.empty())
            names.push_back(name);
        if (end == std::string_view::npos)
            break;
        list.remove_prefix(end + 1);
    }
    return names;
}

// sway's own spelling: Ctrl, Mod1 (Alt), Shift, Mod4 (Super), and the key's
// keysym name.
std::string sway_keys(const Hotkey& hotkey)
{
    std::string keys;
    if (has(hotkey.modifiers, Modifier::Ctrl))
        keys += "Ctrl+";
    if (has(hotkey.modifiers, Modifier::Alt) || has(hotkey.modifiers, Modifier::Meta))
        keys += "Mod1+";
    if (has(hotkey.modifiers, Modifier::Shift))
        keys += "Shift+";
    if (has(hotkey.modifiers, Modifier::Super) || has(hotkey.modifiers, Modifier::Hyper))
        keys += "Mod4+";
    return keys + keysym_name(hotkey.keysym);
}

// Hyprland's: "CTRL ALT, space".
std::string hyprland_keys(const Hotkey& hotkey)
{
    std::string modifiers;
    auto add = [&](const char* name) {
        if (!modifiers.empty())
            modifiers += ' ';
        modifiers += name;
    };
    if (has(hotkey.modifiers, Modifier::Ctrl))
        add("CTRL");
    if (has(hotkey.modifiers, Modifier::Alt) || has(hotkey.modifiers, Modifier::Meta))
        add("ALT");
    if (has(hotkey.modifiers, Modifier::Shift))
        add("SHIFT");
    if (has(hotkey.modifiers, Modifier::Super) || has(hotkey.modifiers, Modifier::Hyper))
        add("SUPER");
    return modifiers + ", " + keysym_name(hotkey.keysym);
}

}

std::string shortcut_binding_hint(std::string_view current_desktop, const Hotkey& hotkey)
{
    const std::string command = std::string(kProgramName) + " --toggle";
    const std::string start = std::string(kProgramName) + ": this desktop offers no global shortcut portal, so the hotkey "
        + hotkey_label(hotkey) + " is not set; ";
    for (std::string_view name : desktop_names(current_desktop)) {
        if (name == "sway")
            return start + "add `bindsym " + sway_keys(hotkey) + " exec " + command + "` to ~/.config/sway/config";
        if (name == "Hyprland")
            return start + "add `bind = " + hyprland_keys(hotkey) + ", exec, " + command + "` to ~/.config/hypr/hyprland.conf";
        if (name == "GNOME")
            return start + "bind it in Settings > Keyboard > Keyboard Shortcuts > Custom Shortcuts with the command `" + command + "`";
        if (name == "KDE")
            return start + "bind it in System Settings > Shortcuts > Add New > Command with the command `" + command + "`";
    }
    return start + "bind `" + command + "` to " + hotkey_label(hotkey) + " in your desktop's keyboard settings";
}

std::string hotkey_taken_message(const Hotkey& hotkey)
{
    return std::string(kProgramName) + ": the hotkey " + hotkey_label(hotkey)
        + " is taken by another program; choose another with `hotkey` in config.toml (\"\" for none)";
}

}
