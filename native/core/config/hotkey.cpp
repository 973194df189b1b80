#include "config/hotkey.h"

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cctype>

namespace brindlewick {

namespace {

struct ModifierName {
    std::string_view name;
    Modifier modifier;
};

// GTK's names, and its short spellings, for the modifiers a desktop can
// grab. <Release>, <Mod2> (Num Lock on most keyboards) and the other
// numbered ones are left out: a hotkey with them would not fire, or only
// with a lock key on.
constexpr ModifierName kModifierNames[] = {
    { "shift", Modifier::Shift },
    { "shft", Modifier::Shift },
    { "control", Modifier::Ctrl },
    { "ctrl", Modifier::Ctrl },
    { "ctl", Modifier::Ctrl },
    { "primary", Modifier::Ctrl },
    { "alt", Modifier::Alt },
    { "mod1", Modifier::Alt },
    { "super", Modifier::Super },
    { "hyper", Modifier::Hyper },
    { "meta", Modifier::Meta },
};

bool same_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The order in which labels and triggers list the modifiers.
constexpr std::array<std::pair<Modifier, std::string_view>, 6> kLabelOrder { {
    { Modifier::Ctrl, "Ctrl" },
    { Modifier::Alt, "Alt" },
    { Modifier::Shift, "Shift" },
    { Modifier::Super, "Super" },
    { Modifier::Hyper, "Hyper" },
    { Modifier::Meta, "Meta" },
} };

}

Result<std::optional<Hotkey>> parse_hotkey(std::string_view text)
{
    if (text.empty())
        return std::optional<Hotkey>();
    Hotkey hotkey;
    std::string_view rest = text;
    while (rest.starts_with('<')) {
        auto end = rest.find('>');
        if (end == std::string_view::npos)
            return Error { "\"" + std::string(text) + "\" has a \"<\" without its \">\"" };
        std::string_view name = rest.substr(1, end - 1);
        const ModifierName* known = nullptr;
        for (const auto& candidate : kModifierNames) {
            if (same_ignoring_case(candidate.name, name))
                known = &candidate;
        }
        if (!known)
            return Error { "\"<" + std::string(name) + ">\" is not a modifier (use <Ctrl>, <Alt>, <Shift> or <Super>)" };
        hotkey.modifiers = hotkey.modifiers | known->modifier;
        rest.remove_prefix(end + 1);
    }
    if (rest.empty())
        return Error { "\"" + std::string(text) + "\" names no key after its modifiers" };
    // A key name is a keysym name; anything else (a space, a NUL) would make
    // the lookup below read what was not meant.
    for (char c : rest) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return Error { "\"" + std::string(rest) + "\" is not a key name (such as space, F12 or a)" };
    }
    std::string name(rest);
    xkb_keysym_t keysym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
    if (keysym == XKB_KEY_NoSymbol)
        return Error { "\"" + name + "\" is not a key name (such as space, F12 or a)" };
    hotkey.keysym = xkb_keysym_to_lower(keysym);
    return std::optional<Hotkey>(hotkey);
}

std::string keysym_name(std::uint32_t keysym)
{
    char buffer[64];
    int length = xkb_keysym_get_name(keysym, buffer, sizeof buffer);
    if (length <= 0)
        return "0x" + std::to_string(keysym);
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string hotkey_label(const Hotkey& hotkey)
{
    std::string label;
    for (const auto& [modifier, name] : kLabelOrder) {
        if (has(hotkey.modifiers, modifier)) {
            label += name;
            label += '+';
        }
    }
    std::uint32_t character = xkb_keysym_to_utf32(hotkey.keysym);
    if (character > 0x20 && character < 0x7f) {
        label += static_cast<char>(std::toupper(static_cast<int>(character)));
        return label;
    }
    // Named keys as people write them: "Space", "Page Up", "F12".
    std::string name = keysym_name(hotkey.keysym);
    for (char& c : name) {
        if (c == '_')
            c = ' ';
    }
    if (!name.empty())
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return label + name;
}

std::string hotkey_trigger(const Hotkey& hotkey)
{
    std::string trigger;
    if (has(hotkey.modifiers, Modifier::Ctrl))
        trigger += "CTRL+";
    if (has(hotkey.modifiers, Modifier::Alt) || has(hotkey.modifiers, Modifier::Meta))
        trigger += "ALT+";
    if (has(hotkey.modifiers, Modifier::Shift))
        trigger += "SHIFT+";
    if (has(hotkey.modifiers, Modifier::Super) || has(hotkey.modifiers, Modifier::Hyper))
        trigger += "LOGO+";
    return trigger + keysym_name(hotkey.keysym);
}

}
