#pragma once

#include "base/clock.h"
#include "desktop/popup.h"

#include <chrono>
#include <optional>

namespace brindlewick {

// The popup's click and focus rules, with the little state they need: the
// left button's release on the icon toggles the popup, a focus loss hides it
// (unless the page has one of its dialogs open), and an icon click right
// after such a hide is ignored, since it is that very click which took the
// focus away.
class PopupController {
public:
    static constexpr std::chrono::milliseconds kClickDebounce { 300 };

    explicit PopupController(Clock clock = system_clock());

    // Set by the page around its folder picker, so that losing the focus to
    // the picker does not hide the popup.
    void set_dialog_open(bool open) { m_dialog_open = open; }
    bool dialog_open() const { return m_dialog_open; }

    // On the release of the left button, toggles `window` (nullptr when there
    // is none), unless the popup was hidden on focus loss less than 300 ms ago.
    void handle_icon_event(const IconEvent&, PopupWindow* window, const PopupPlacement&);

    // Hides the window on focus loss, unless a dialog of the page is open or
    // it is hidden already.
    void handle_window_event(WindowEvent, PopupWindow& window);

private:
    Clock m_clock;
    bool m_dialog_open { false };
    std::optional<std::chrono::steady_clock::time_point> m_last_focus_hide;
};

}
