#pragma once

namespace brindlewick::gtk_shell {

// The desktop's GTK theme, loaded only while something that GTK draws is
// showing. The popup's window holds nothing but the web view, which draws
// the page itself, yet GTK parses the desktop's whole theme for it (Adwaita:
// about 2 MiB of the program's memory, for as long as it runs). So GTK
// starts with an empty theme of the program's own, and the desktop's is
// loaded while a tooltip or menu over the page, the tray's own menu or the
// folder chooser shows: each holds a DesktopTheme::Hold, and the empty theme
// comes back when the last one goes. A theme the user names in GTK_THEME is
// left alone throughout.
class DesktopTheme {
public:
    // Before GTK starts: GTK's first theme is to be the empty one.
    static void start_empty();
    // Once GTK has started, before anything asks for the desktop's theme.
    static void take_over();

    class Hold {
    public:
        Hold();
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        // Whether this hold counts: GTK's theme was switched here.
        bool m_counted { false };
    };
};

}
