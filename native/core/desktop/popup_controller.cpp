#include "desktop/popup_controller.h"

#include <utility>

namespace brindlewick {

PopupController::PopupController(Clock clock)
    : m_clock(std::move(clock))
{
}

void PopupController::handle_icon_event(const IconEvent& event, PopupWindow* window, const PopupPlacement& placement)
{
    if (event.kind != IconEvent::Kind::Click || event.button != MouseButton::Left || event.state != ButtonState::Up)
        return;
    if (!window)
        return;
    if (m_last_focus_hide && m_clock() - *m_last_focus_hide < kClickDebounce)
        return;

    auto visible = window->is_visible();
    if (visible && *visible) {
        window->hide();
        return;
    }
    if (auto position = placement ? placement() : std::nullopt)
        window->move_to(*position);
    window->show();
    window->focus();
}

void PopupController::handle_window_event(WindowEvent event, PopupWindow& window)
{
    if (event != WindowEvent::FocusLost || m_dialog_open)
        return;
    // The focus also leaves a popup that a click on the icon has just
    // hidden; that loss took nothing from the user, and must not swallow
    // the next click.
    if (auto visible = window.is_visible(); visible && !*visible)
        return;
    m_last_focus_hide = m_clock();
    window.hide();
}

}
