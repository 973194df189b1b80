#pragma once

#include <string>
#include <string_view>

namespace brindlewick {

// What an item of the tray icon's menu does.
enum class TrayMenuAction {
    ShowPopup,
    OpenSnippetsFolder,
    StartAtLogin,
    Quit,
};

// One item of the tray icon's menu (the right button; the left button only
// toggles the popup). A check item shows whether its setting is on.
struct TrayMenuItem {
    TrayMenuAction action;
    const char* label;
    bool is_check;
};

// The menu, top to bottom. Both kinds of tray build their menu from this
// list, so an item is one line here and one case where the action is done.
inline constexpr TrayMenuItem kTrayMenu[] = {
    { TrayMenuAction::ShowPopup, "Show Brindlewick", false },
    { TrayMenuAction::OpenSnippetsFolder, "Open snippets folder", false },
    { TrayMenuAction::StartAtLogin, "Start at login", true },
    { TrayMenuAction::Quit, "Quit", false },
};

}

namespace brindlewick {

// The text of `item` in the menu. The item that shows the popup names the
// hotkey that does the same ("Show Brindlewick  Ctrl+Alt+Space"), so that
// the menu teaches it; `hotkey` is empty when there is none.
inline std::string tray_menu_label(const TrayMenuItem& item, std::string_view hotkey)
{
    std::string label = item.label;
    if (item.action == TrayMenuAction::ShowPopup && !hotkey.empty()) {
        label += "  ";
        label += hotkey;
    }
    return label;
}

}
