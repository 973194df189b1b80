#include "desktop/popup.h"

#include "desktop/tray_icon.h"

#include <algorithm>

namespace brindlewick {

namespace {

Point place_against_output_edge(Rect icon, const Rect& output, Size popup)
{
    // The centre of the icon (or the click point) decides; a point exactly
    // half-way opens downwards, as under a top panel.
    std::int64_t centre_twice = 2 * static_cast<std::int64_t>(icon.y) + icon.height;
    bool nearer_top = centre_twice - 2 * static_cast<std::int64_t>(output.y) <= 2 * static_cast<std::int64_t>(output.bottom()) - centre_twice;
    std::int32_t x = std::clamp(icon.x - kPopupOffsetX, output.x, std::max(output.x, output.right() - popup.width));
    return { x, nearer_top ? output.y : output.bottom() - popup.height };
}

}

Point place_popup(std::optional<Rect> shown_icon, std::optional<Rect> work_area, Positioning positioning, Size popup)
{
    if (!shown_icon) {
        if (!work_area)
            return {};
        const Rect& area = *work_area;
        // Centred, or at the left edge of an area narrower than the popup.
        return { std::max(area.x, area.x + (area.width - popup.width) / 2), area.y };
    }
    Rect icon = *shown_icon;
    Point below { icon.x - kPopupOffsetX, icon.bottom() };
    if (!work_area)
        return below;
    if (positioning == Positioning::OutputEdge)
        return place_against_output_edge(icon, *work_area, popup);
    const Rect& area = *work_area;

    // A click point on a panel lies outside the work area (or on its edge):
    // the work area's edge next to it stands in for the icon's edge, so the
    // popup never covers the panel.
    if (icon.width == 0 && icon.height == 0) {
        if (icon.y <= area.y)
            below.y = area.y;
        else if (icon.y >= area.bottom())
            icon.y = area.bottom();
    }
    if (area.contains({ below.x, below.y, popup.width, popup.height }))
        return below;

    // A bottom panel, or an icon near an edge: above the icon when it does
    // not fit below, and always inside the work area.
    Point placed = below;
    if (below.y + popup.height > area.bottom())
        placed.y = icon.y - popup.height;
    placed.x = std::clamp(placed.x, area.x, std::max(area.x, area.right() - popup.width));
    placed.y = std::clamp(placed.y, area.y, std::max(area.y, area.bottom() - popup.height));
    return placed;
}

bool is_screen_position(Point point, std::span<const Rect> outputs, Size icon)
{
    auto inside = [&point](const Rect& area) {
        return point.x >= area.x && point.y >= area.y && point.x < area.right() && point.y < area.bottom();
    };
    bool on_an_output = false;
    for (const Rect& output : outputs) {
        if (inside({ output.x, output.y, icon.width, icon.height }))
            return false;
        on_an_output = on_an_output || inside(output);
    }
    return on_an_output;
}

Point place_popup_at_tray_end(const Rect& area, TextDirection direction, Size popup, Edge edge)
{
    std::int32_t left = area.x;
    std::int32_t right = std::max(area.x, area.right() - popup.width);
    std::int32_t bottom = std::max(area.y, area.bottom() - popup.height);
    switch (edge) {
    case Edge::Top:
        return { direction == TextDirection::RightToLeft ? left : right, area.y };
    case Edge::Bottom:
        return { direction == TextDirection::RightToLeft ? left : right, bottom };
    case Edge::Left:
        return { left, bottom };
    case Edge::Right:
        return { right, bottom };
    }
    return { right, area.y };
}

OutputFit fit_to_output(Point position, Size popup, const Rect& output)
{
    std::int32_t width = std::min(popup.width, output.width);
    std::int32_t x = std::clamp(position.x, output.x, output.right() - width);
    if (popup.height > output.height - kPanelAllowance)
        return { { x, output.y, width, output.height }, true };
    std::int32_t y = std::clamp(position.y, output.y, output.bottom() - popup.height);
    return { { x, y, width, popup.height }, false };
}

Point place_popup(const IconPlace& place, Positioning positioning, TextDirection direction, Size popup)
{
    if (place.icon)
        return place_popup(place.icon, place.work_area, positioning, popup);
    if (!place.work_area)
        return {};
    return place_popup_at_tray_end(*place.work_area, direction, popup, place.panel_edge.value_or(Edge::Top));
}

}
