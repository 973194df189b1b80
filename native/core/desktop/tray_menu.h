#pragma once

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
