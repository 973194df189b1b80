#include "config/hotkey.h"
#include "config/user_config.h"
#include "desktop/global_shortcut.h"
#include "desktop/tray_menu.h"

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

using namespace brindlewick;

namespace {

Hotkey key(Modifier modifiers, std::uint32_t keysym)
{
    return { modifiers, keysym };
}

Hotkey parsed(std::string_view text)
{
    auto hotkey = parse_hotkey(text);
    EXPECT_TRUE(hotkey.has_value()) << text;
    EXPECT_TRUE(hotkey && hotkey->has_value()) << text;
    return hotkey && *hotkey ? **hotkey : Hotkey {};
}

}

TEST(Hotkey, reads_gtk_accelerators)
{
    struct Case {
        std::string_view text;
        Hotkey expected;
    };
    const Case kCases[] = {
        { "<Ctrl><Alt>space", key(Modifier::Ctrl | Modifier::Alt, XKB_KEY_space) },
        { "<Control><Shift>F12", key(Modifier::Ctrl | Modifier::Shift, XKB_KEY_F12) },
        { "<primary>a", key(Modifier::Ctrl, XKB_KEY_a) },
        { "<Super>Return", key(Modifier::Super, XKB_KEY_Return) },
        { "<SUPER><mod1>Page_Up", key(Modifier::Super | Modifier::Alt, XKB_KEY_Page_Up) },
        // GTK keeps letters in lower case, so these are the same key.
        { "<Ctrl>A", key(Modifier::Ctrl, XKB_KEY_a) },
        { "<Ctl><Shft><Hyper><Meta>0", key(Modifier::Ctrl | Modifier::Shift | Modifier::Hyper | Modifier::Meta, XKB_KEY_0) },
        { "F1", key(Modifier::None, XKB_KEY_F1) },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(parsed(c.text), c.expected);
    }
    auto none = parse_hotkey("");
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, std::nullopt) << "the empty text is no hotkey";
}

TEST(Hotkey, says_what_is_wrong_with_a_bad_accelerator)
{
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    const Case kCases[] = {
        { "<Ctrl><Alt>", "\"<Ctrl><Alt>\" names no key after its modifiers" },
        { "<Ctrl><Bogus>space", "\"<Bogus>\" is not a modifier (use <Ctrl>, <Alt>, <Shift> or <Super>)" },
        { "<Release>a", "\"<Release>\" is not a modifier" },
        { "<Ctrl", "\"<Ctrl\" has a \"<\" without its \">\"" },
        { "<Ctrl>nosuchkey", "\"nosuchkey\" is not a key name (such as space, F12 or a)" },
        { "Ctrl+Alt+space", "\"Ctrl+Alt+space\" is not a key name" },
        { "<Ctrl> space", "\" space\" is not a key name" },
        { std::string_view("<Ctrl>a\0b", 9), "is not a key name" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.text));
        auto hotkey = parse_hotkey(c.text);
        ASSERT_FALSE(hotkey.has_value());
        EXPECT_NE(hotkey.error().message.find(c.error), std::string::npos) << hotkey.error().message;
    }
}

TEST(Hotkey, labels_and_triggers)
{
    struct Case {
        std::string_view text;
        std::string_view label;
        std::string_view trigger;
    };
    const Case kCases[] = {
        { "<Ctrl><Alt>space", "Ctrl+Alt+Space", "CTRL+ALT+space" },
        { "<Shift><Super>a", "Shift+Super+A", "SHIFT+LOGO+a" },
        { "<Alt>Scroll_Lock", "Alt+Scroll Lock", "ALT+Scroll_Lock" },
        { "<Control>F12", "Ctrl+F12", "CTRL+F12" },
        { "<Ctrl>slash", "Ctrl+/", "CTRL+slash" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.text));
        Hotkey hotkey = parsed(c.text);
        EXPECT_EQ(hotkey_label(hotkey), c.label);
        EXPECT_EQ(hotkey_trigger(hotkey), c.trigger);
    }
}

TEST(Hotkey, is_a_key_of_config_toml)
{
    struct Case {
        const char* label;
        std::string text;
        std::optional<std::optional<Hotkey>> expected;
        std::string error; // empty: no error
    };
    const Case kCases[] = {
        { "absent: the default", "editor = [\"zed\"]\n", std::nullopt, "" },
        { "its own key", "hotkey = \"<Super>space\"\n", std::optional<Hotkey>(key(Modifier::Super, XKB_KEY_space)), "" },
        { "off", "hotkey = \"\"\n", std::optional<Hotkey>(), "" },
        { "not an accelerator", "editor = [\"zed\"]\nhotkey = \"<Ctrl><Bogus>space\"\n", std::nullopt,
            "config.toml:2: expected `hotkey` to be a key such as \"<Ctrl><Alt>space\", or \"\" for none: \"<Bogus>\" is not a modifier" },
        { "not a string", "hotkey = 5\n", std::nullopt, "config.toml:1: expected `hotkey` to be a key such as \"<Ctrl><Alt>space\", or \"\" for none: it is not a string" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        auto loaded = parse_user_config(c.text, "config.toml");
        EXPECT_EQ(loaded.config.hotkey, c.expected);
        if (c.error.empty()) {
            EXPECT_TRUE(loaded.errors.empty());
        } else {
            ASSERT_EQ(loaded.errors.size(), 1u);
            EXPECT_EQ(loaded.errors[0].substr(0, c.error.size()), c.error) << loaded.errors[0];
        }
    }
    EXPECT_EQ(configured_hotkey({}), key(Modifier::Ctrl | Modifier::Alt, XKB_KEY_space));
    EXPECT_EQ(configured_hotkey(parse_user_config("hotkey = \"\"", "config.toml").config), std::nullopt);
}

TEST(GlobalShortcut, tells_how_to_bind_the_toggle_in_each_desktop)
{
    struct Case {
        std::string_view desktop;
        std::string_view says;
    };
    const Case kCases[] = {
        { "sway", "add `bindsym Ctrl+Mod1+space exec brindlewick --toggle` to ~/.config/sway/config" },
        { "Hyprland", "add `bind = CTRL ALT, space, exec, brindlewick --toggle` to ~/.config/hypr/hyprland.conf" },
        { "ubuntu:GNOME", "Settings > Keyboard > Keyboard Shortcuts > Custom Shortcuts with the command `brindlewick --toggle`" },
        { "KDE", "System Settings > Shortcuts" },
        { "river", "add `riverctl map normal Control+Alt space spawn 'brindlewick --toggle'` to ~/.config/river/init" },
        { "niri", "add `Ctrl+Alt+space { spawn \"brindlewick\" \"--toggle\"; }` to the binds of ~/.config/niri/config.kdl" },
        { "", "bind `brindlewick --toggle` to Ctrl+Alt+Space in your desktop's keyboard settings" },
        { "LXQt", "bind `brindlewick --toggle` to Ctrl+Alt+Space in your desktop's keyboard settings" },
    };
    Hotkey hotkey = parsed(kDefaultHotkey);
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.desktop));
        std::string hint = shortcut_binding_hint(c.desktop, hotkey);
        EXPECT_EQ(hint.rfind("brindlewick: this desktop offers no global shortcut portal, so the hotkey Ctrl+Alt+Space is not set; ", 0), 0u) << hint;
        EXPECT_NE(hint.find(c.says), std::string::npos) << hint;
        EXPECT_EQ(hint.find('\n'), std::string::npos);
    }
    EXPECT_NE(hotkey_taken_message(hotkey).find("Ctrl+Alt+Space is taken by another program; choose another with `hotkey` in config.toml"), std::string::npos);
}

TEST(TrayMenu, the_show_item_names_the_hotkey)
{
    EXPECT_EQ(tray_menu_label(kTrayMenu[0], "Ctrl+Alt+Space"), "Show Brindlewick  Ctrl+Alt+Space");
    EXPECT_EQ(tray_menu_label(kTrayMenu[0], ""), "Show Brindlewick");
    for (const auto& item : kTrayMenu) {
        if (item.action != TrayMenuAction::ShowPopup) {
            EXPECT_EQ(tray_menu_label(item, "Ctrl+Alt+Space"), item.label);
        }
    }
}
