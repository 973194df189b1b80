#pragma once

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace brindlewick {

inline constexpr std::int32_t kPopupOffsetX = 190;
inline constexpr std::int32_t kPopupWidth = 380;
inline constexpr std::int32_t kPopupHeight = 500;

struct Point {
    std::int32_t x { 0 };
    std::int32_t y { 0 };
    bool operator==(const Point&) const = default;
};

struct Size {
    std::int32_t width { 0 };
    std::int32_t height { 0 };
};

struct Rect {
    std::int32_t x { 0 };
    std::int32_t y { 0 };
    std::int32_t width { 0 };
    std::int32_t height { 0 };

    bool operator==(const Rect&) const = default;
    std::int32_t right() const { return x + width; }
    std::int32_t bottom() const { return y + height; }
    bool contains(const Rect& other) const
    {
        return other.x >= x && other.y >= y && other.right() <= right() && other.bottom() <= bottom();
    }
};

// How the desktop lets the program put its popup.
enum class Positioning {
    // The program moves its window anywhere (X11): `area` is the work area
    // of the icon's monitor, which panels do not cover.
    WorkArea,
    // The compositor puts the popup against the top or bottom edge of an
    // output, inside what the panels leave free, and the program only picks
    // the output, the edge and the distance from the output's left edge
    // (a Wayland layer-shell surface): `area` is the whole output.
    OutputEdge,
};

// Where the popup's top-left corner goes for an icon at `icon` (a rectangle,
// or a click point as a rectangle of size 0) on a monitor whose area is
// `area`. Without an area the position is left - 190, bottom.
//
// Without an icon (the popup shown from the command line or the tray menu),
// `area` is that of the monitor under the pointer, and the popup goes to its
// top edge, centred; with neither, to the screen's origin.
//
// With Positioning::OutputEdge the popup's top lies on the output's top edge
// or its bottom on the bottom edge, whichever edge the icon is nearer; the
// compositor then moves it off the panel on that edge.
Point place_popup(std::optional<Rect> icon, std::optional<Rect> area, Positioning = Positioning::WorkArea,
    Size popup = { kPopupWidth, kPopupHeight });

// Which way the user's language is written; trays sit at the end of a
// panel where lines end.
enum class TextDirection { LeftToRight, RightToLeft };

// Whether `point`, the place of a tray click as a StatusNotifierHost sent it
// with Activate, can be a place on screen. It cannot when it lies outside
// every output, or inside a box of the icon's size at an output's origin:
// waybar before 0.9.23 sends the point inside the icon that was clicked
// (10, 15 on every click), which would put the popup at the far end of the
// output. A real click there, on an icon in the very corner of the screen,
// is taken for such a point too; that costs a popup at the tray's end.
bool is_screen_position(Point point, std::span<const Rect> outputs, Size icon);

// An edge of an output, or of the work area.
enum class Edge { Top, Bottom, Left, Right };

// Where the popup's top-left corner goes for a tray click whose place is
// unknown, next to the panel at `edge` of `area`, at the panel's end where
// trays sit: against the top or bottom edge at its right end (its left end
// for a language written right to left); beside a panel on the left or
// right at its bottom end. An area narrower than the popup keeps the
// popup's left edge on its own.
Point place_popup_at_tray_end(const Rect& area, TextDirection, Size popup = { kPopupWidth, kPopupHeight }, Edge edge = Edge::Top);

// How much of an output's height the popup leaves free at least, for the
// panels at its edges, where it cannot know them (a Wayland layer surface).
inline constexpr std::int32_t kPanelAllowance = 64;

// Where a popup of size `popup` whose top-left corner would be at `position`
// goes on `output` (logical pixels): no wider than the output, and inside it
// sideways and up and down. A popup that would leave less than
// kPanelAllowance of the output's height is given the output's whole height
// (`rect`) less what its panels take (`fills_height`), which only the
// compositor knows: it shrinks to fit, and the page scrolls inside it.
struct OutputFit {
    Rect rect;
    bool fills_height { false };
};
OutputFit fit_to_output(Point position, Size popup, const Rect& output);

// The popup window as the click and focus logic sees it.
class PopupWindow {
public:
    virtual ~PopupWindow() = default;
    // An error means the state is unknown; it is taken as hidden.
    virtual Result<bool> is_visible() = 0;
    virtual void hide() = 0;
    virtual void move_to(Point) = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

struct IconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    Kind kind { Kind::Click };
    MouseButton button { MouseButton::Left };
    ButtonState state { ButtonState::Up };
};

// Computes where the popup goes, or nothing when the icon's place is unknown.
using PopupPlacement = std::function<std::optional<Point>()>;

enum class WindowEvent { FocusLost, FocusGained, Other };

}
