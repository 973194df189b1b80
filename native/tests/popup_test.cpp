/*
 * Checks when the tray popup shows or hides, and where it goes. PopupController takes icon and
 * window events, asks the window whether it is visible and a callback for the place, and remembers
 * when a loss of focus hid the popup; FakeWindow logs the resulting calls and FakeClock supplies
 * the time. The placement tests need neither: they feed rectangles to place_popup,
 * is_screen_position and fit_to_output and compare the results. Rectangles are x, y, width and
 * height, and the popup is 380 by 500 throughout.
 */
#include "desktop/popup_controller.h"
#include "desktop/tray_icon.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace brindlewick;

namespace {

// Records what the handlers do to the window.
class FakeWindow final : public PopupWindow {
public:
    Result<bool> is_visible() override
    {
        if (visibility_fails)
            return Error { "no answer" };
        return visible;
    }
    void hide() override { log.push_back("hide"), visible = false; }
    void move_to(Point point) override { log.push_back("move " + std::to_string(point.x) + "," + std::to_string(point.y)); }
    void show() override { log.push_back("show"), visible = true; }
    void focus() override { log.push_back("focus"); }

    bool visible { false };
    // Makes is_visible() return an error, whatever visible says.
    bool visibility_fails { false };
    std::vector<std::string> log;
};

// A clock that stands still until a test moves it.
struct FakeClock {
    std::chrono::steady_clock::time_point now { std::chrono::hours(1) };
    Clock clock()
    {
        // Reads now through this, so each call sees the time the test has set. The FakeClock must
        // therefore stay in place and outlive the controller that holds the function.
        return [this] { return now; };
    }
};

const IconEvent kLeftRelease { IconEvent::Kind::Click, MouseButton::Left, ButtonState::Up };

PopupPlacement at(Point point)
{
    // The point is copied into the lambda, because the parameter is gone by the time the
    // controller asks for the place.
    return [point] { return std::optional<Point>(point); };
}

class PopupLogic : public ::testing::Test {
protected:
    FakeWindow window;
    FakeClock time;
    // Must be declared after time: members are built in order, so the clock exists when this one
    // asks for it, and they are destroyed in reverse.
    PopupController popup { time.clock() };
};

}

TEST_F(PopupLogic, left_release_toggles_the_popup_below_the_icon)
{
    popup.handle_icon_event(kLeftRelease, &window, at({ 810, 48 }));
    // The order is part of the check: moving before showing keeps the popup from appearing at its
    // old place first.
    EXPECT_EQ(window.log, (std::vector<std::string> { "move 810,48", "show", "focus" }));
    window.log.clear();
    popup.handle_icon_event(kLeftRelease, &window, at({ 810, 48 }));
    EXPECT_EQ(window.log, std::vector<std::string> { "hide" });
    window.log.clear();
    // The focus leaves the popup the click has just hidden.
    popup.handle_window_event(WindowEvent::FocusLost, window);
    // The clock has not moved. Had the focus loss stamped a time although the popup was already
    // hidden, this click would fall within 300 ms of it and be ignored.
    popup.handle_icon_event(kLeftRelease, &window, at({ 810, 48 }));
    EXPECT_EQ(window.log, (std::vector<std::string> { "move 810,48", "show", "focus" })) << "a hide by click ignores no later click";
}

TEST_F(PopupLogic, other_icon_events_change_nothing)
{
    // A press without its release, another button, a double click or a pointer passing over the
    // icon must not toggle the popup.
    const IconEvent kIgnored[] = {
        { IconEvent::Kind::Click, MouseButton::Left, ButtonState::Down },
        { IconEvent::Kind::Click, MouseButton::Right, ButtonState::Up },
        { IconEvent::Kind::Click, MouseButton::Middle, ButtonState::Up },
        { IconEvent::Kind::DoubleClick, MouseButton::Left, ButtonState::Up },
        { IconEvent::Kind::Enter },
        { IconEvent::Kind::Move },
        { IconEvent::Kind::Leave },
    };
    for (const auto& event : kIgnored)
        popup.handle_icon_event(event, &window, at({ 0, 0 }));
    EXPECT_TRUE(window.log.empty());
    popup.handle_icon_event(kLeftRelease, nullptr, at({ 0, 0 })); // no window: nothing to do
}

TEST_F(PopupLogic, unknown_visibility_and_unknown_icon_place_still_show)
{
    window.visible = true;
    window.visibility_fails = true;
    // The visibility query fails, so the click treats the popup as hidden and shows it; going by
    // the visible flag would log a hide. With no point to go to, the move is left out.
    popup.handle_icon_event(kLeftRelease, &window, [] { return std::optional<Point>(); });
    EXPECT_EQ(window.log, (std::vector<std::string> { "show", "focus" }));
}

TEST_F(PopupLogic, focus_loss_hides_and_stamps_unless_a_dialog_is_open)
{
    window.visible = true;
    popup.set_dialog_open(true);
    popup.handle_window_event(WindowEvent::FocusLost, window);
    EXPECT_TRUE(window.log.empty());

    // Icon clicks still toggle while the dialog is open, at once: no focus
    // hide was stamped.
    popup.handle_icon_event(kLeftRelease, &window, at({ 1, 2 }));
    EXPECT_EQ(window.log, std::vector<std::string> { "hide" });

    popup.set_dialog_open(false);
    // The click above hid the window, so it is made visible again by hand, without a further event
    // to the controller.
    window.visible = true;
    window.log.clear();
    popup.handle_window_event(WindowEvent::FocusGained, window);
    popup.handle_window_event(WindowEvent::Other, window);
    EXPECT_TRUE(window.log.empty());
    popup.handle_window_event(WindowEvent::FocusLost, window);
    EXPECT_EQ(window.log, std::vector<std::string> { "hide" });
    window.log.clear();
    // The clock stands still, so this click comes 0 ms after the focus hide. Clicking the icon
    // takes the focus from the popup first, and without the pause the same click would bring it
    // straight back.
    popup.handle_icon_event(kLeftRelease, &window, at({ 1, 2 }));
    EXPECT_TRUE(window.log.empty()) << "the click that took the focus away does not show it again";
}

TEST_F(PopupLogic, clicks_within_300_ms_of_a_focus_hide_are_ignored)
{
    struct Case {
        const char* label;
        std::int64_t offset_ms; // click time relative to the stamp
        bool handled;
    };
    // The limit itself is outside the pause: 299 ms is ignored, 300 ms is handled.
    const Case kCases[] = {
        { "same moment", 0, false },
        { "299 ms", 299, false },
        { "exactly 300 ms", 300, true },
        { "much later", 60'000, true },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        // A new clock, controller and window for each case, so that no stamp carries over.
        FakeClock click;
        PopupController fresh_popup(click.clock());
        FakeWindow fresh;
        fresh.visible = true;
        fresh_popup.handle_window_event(WindowEvent::FocusLost, fresh);
        click.now += std::chrono::milliseconds(c.offset_ms);
        fresh_popup.handle_icon_event(kLeftRelease, &fresh, at({ 0, 0 }));
        // The focus loss has hidden the window, so it is visible again exactly when the click was
        // handled.
        EXPECT_EQ(fresh.visible, c.handled);
    }
}

TEST(PlacePopup, below_the_icon_or_kept_inside_the_work_area)
{
    struct Case {
        const char* label;
        std::optional<Rect> icon;
        std::optional<Rect> work_area;
        Point expected;
    };
    const Rect kScreen { 0, 32, 1920, 1048 };       // top panel, 32 high
    const Rect kBottomPanel { 0, 0, 1920, 1040 };   // bottom panel, 40 high
    const Rect kRightMonitor { 1920, 28, 1280, 996 };
    // x is the icon's x less half the popup's width, y the icon's lower edge, and both are then
    // kept inside the work area. With the icon at x 1900, 1900 - 190 = 1710 is cut to 1920 - 380 =
    // 1540. On the bottom panel 1048 + 24 = 1072 is cut to 1040 - 500 = 540, which puts the popup
    // above the icon.
    const Case kCases[] = {
        { "no work area: as computed", Rect { 1000, 0, 44, 48 }, std::nullopt, { 810, 48 } },
        { "no work area: negative x kept", Rect { 100, 0, 24, 24 }, std::nullopt, { -90, 24 } },
        { "top panel", Rect { 1000, 4, 24, 24 }, kScreen, { 810, 32 } },
        { "top panel, icon near the left edge", Rect { 100, 4, 24, 28 }, kScreen, { 0, 32 } },
        { "top panel, icon near the right edge", Rect { 1900, 4, 20, 28 }, kScreen, { 1540, 32 } },
        { "bottom panel: above the icon", Rect { 1000, 1048, 24, 24 }, kBottomPanel, { 810, 540 } },
        { "bottom panel, right edge", Rect { 1900, 1048, 20, 24 }, kBottomPanel, { 1540, 540 } },
        { "click point on a top panel", Rect { 1500, 10, 0, 0 }, kScreen, { 1310, 32 } },
        { "click point on a bottom panel", Rect { 500, 1060, 0, 0 }, kBottomPanel, { 310, 540 } },
        { "click point, second monitor", Rect { 1950, 5, 0, 0 }, kRightMonitor, { 1920, 28 } },
        { "second monitor, bottom panel", Rect { 3150, 1030, 0, 0 }, Rect { 1920, 0, 1280, 1000 }, { 2820, 500 } },
        { "no icon: top centre of the work area", std::nullopt, kScreen, { 770, 32 } },
        { "no icon, bottom panel: top edge of the screen", std::nullopt, kBottomPanel, { 770, 0 } },
        { "no icon, second monitor", std::nullopt, kRightMonitor, { 2370, 28 } },
        { "no icon, work area narrower than the popup", std::nullopt, Rect { 100, 20, 300, 400 }, { 100, 20 } },
        { "no icon, no work area", std::nullopt, std::nullopt, { 0, 0 } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        // Without an icon the popup is centred at the top of the area: (1920 - 380) / 2 = 770. In
        // an area 300 wide that gives 100 + (300 - 380) / 2 = 60, which lies outside, so the
        // area's left edge, 100, wins.
        EXPECT_EQ(place_popup(c.icon, c.work_area), c.expected);
    }
}

TEST(PlacePopup, against_the_nearer_edge_of_the_clicked_output_on_a_layer_shell)
{
    struct Case {
        const char* label;
        Rect click;
        std::optional<Rect> output;
        Point expected;
    };
    const Rect kOutput { 0, 0, 1280, 800 };
    const Rect kRightOutput { 1280, 0, 1920, 1080 };
    // The click's height only picks the edge. On an output 800 high, 400 still means the top, and
    // from 401 on y is 800 - 500 = 300. x is found as for a work area: 1270 - 190 = 1080 is cut to
    // 1280 - 380 = 900. For an icon rectangle the middle of its height counts, here 760 + 20 =
    // 780.
    const Case kCases[] = {
        { "bar at the top: the top edge, centred under the click", { 1000, 12, 0, 0 }, kOutput, { 810, 0 } },
        { "bar at the bottom: the bottom edge", { 1000, 790, 0, 0 }, kOutput, { 810, 300 } },
        { "near the left edge: kept inside the output", { 30, 12, 0, 0 }, kOutput, { 0, 0 } },
        { "near the right edge: kept inside the output", { 1270, 12, 0, 0 }, kOutput, { 900, 0 } },
        { "exactly half-way: opens downwards", { 640, 400, 0, 0 }, kOutput, { 450, 0 } },
        { "just below half-way: the bottom edge", { 640, 401, 0, 0 }, kOutput, { 450, 300 } },
        { "second output, bottom bar", { 3150, 1070, 0, 0 }, kRightOutput, { 2820, 580 } },
        { "second output, near its left edge", { 1300, 10, 0, 0 }, kRightOutput, { 1280, 0 } },
        { "an icon rectangle: its centre decides", { 600, 760, 24, 40 }, kOutput, { 410, 300 } },
        { "no output known: below the point as computed", { 1000, 12, 0, 0 }, std::nullopt, { 810, 12 } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(place_popup(c.click, c.output, Positioning::OutputEdge), c.expected);
    }
}

TEST(PlacePopup, a_click_point_inside_the_icon_is_no_screen_position)
{
    struct Case {
        const char* label;
        Point point;
        std::vector<Rect> outputs;
        bool on_screen;
    };
    const Rect kOutput { 0, 0, 1280, 800 };
    const Rect kRightOutput { 1280, 0, 1920, 1080 };
    const Size kIcon { 32, 32 };
    // A point counts only if it lies on an output and outside the icon-sized box at that output's
    // origin, where it could just as well be an offset within the icon. (1290, 15) is refused
    // because it is (10, 15) from the second output's origin. Sizes are exclusive: 31 is inside a
    // box 32 wide and 32 is not, and x 1280 is past an output 1280 wide.
    const Case kCases[] = {
        { "waybar 0.9.17's point inside the icon", { 10, 15 }, { kOutput }, false },
        { "the same with two outputs", { 10, 15 }, { kOutput, kRightOutput }, false },
        { "inside the icon box at the second output's origin", { 1290, 15 }, { kOutput, kRightOutput }, false },
        { "the icon box's last pixel", { 31, 31 }, { kOutput }, false },
        { "just past the icon box", { 32, 15 }, { kOutput }, true },
        { "swaybar's click on a top bar", { 1250, 12 }, { kOutput }, true },
        { "a click on a bottom bar", { 1250, 790 }, { kOutput }, true },
        { "a click on the second output", { 3100, 10 }, { kOutput, kRightOutput }, true },
        { "outside every output", { 3300, 10 }, { kOutput, kRightOutput }, false },
        { "negative", { -5, -5 }, { kOutput }, false },
        { "just past the last output's right edge", { 1280, 400 }, { kOutput }, false },
        { "no output known", { 500, 500 }, {}, false },
        { "outputs left of the origin: (10, 15) on the right one's far side", { 10, 15 }, { Rect { -1280, 0, 1280, 800 }, Rect { 0, 0, 1280, 800 } }, false },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(is_screen_position(c.point, c.outputs, kIcon), c.on_screen);
    }
}

TEST(PlacePopup, a_click_without_a_place_opens_at_the_trays_end_of_the_panels_edge)
{
    struct Case {
        const char* label;
        // Icon or click rectangle, area, and the panel's edge. Cases that leave the edge out are
        // placed as for a top panel.
        IconPlace place;
        Positioning positioning;
        TextDirection direction;
        Point expected;
    };
    const Rect kOutput { 0, 0, 1280, 800 };
    const Rect kRightOutput { 1280, 0, 1920, 1080 };
    // Without a rectangle the text direction picks the end: right for left-to-right, x = 1280 -
    // 380 = 900, and left for right-to-left, x = 0. A bottom edge gives y = 800 - 500 = 300, and a
    // bar at the side puts the popup at its lower end. On an output 400 high, 400 - 500 = -100 is
    // raised to the output's top.
    const Case kCases[] = {
        { "layer shell: top edge, right end", { std::nullopt, kOutput }, Positioning::OutputEdge, TextDirection::LeftToRight, { 900, 0 } },
        { "right to left: left end", { std::nullopt, kOutput }, Positioning::OutputEdge, TextDirection::RightToLeft, { 0, 0 } },
        { "second output", { std::nullopt, kRightOutput }, Positioning::OutputEdge, TextDirection::LeftToRight, { 2820, 0 } },
        { "work area under a top panel", { std::nullopt, Rect { 0, 28, 1920, 1052 } }, Positioning::WorkArea, TextDirection::LeftToRight, { 1540, 28 } },
        { "area narrower than the popup", { std::nullopt, Rect { 100, 0, 300, 800 } }, Positioning::OutputEdge, TextDirection::LeftToRight, { 100, 0 } },
        { "nothing known: the origin", { std::nullopt, std::nullopt }, Positioning::OutputEdge, TextDirection::LeftToRight, { 0, 0 } },
        // Hosts that send real positions keep the placement under the click.
        { "a real click point", { Rect { 1000, 12, 0, 0 }, kOutput }, Positioning::OutputEdge, TextDirection::LeftToRight, { 810, 0 } },
        { "a real click point, right to left", { Rect { 1000, 12, 0, 0 }, kOutput }, Positioning::OutputEdge, TextDirection::RightToLeft, { 810, 0 } },
        { "an icon rectangle", { Rect { 1000, 4, 24, 24 }, Rect { 0, 0, 1920, 1080 } }, Positioning::WorkArea, TextDirection::LeftToRight, { 810, 28 } },
        // Where the desktop says which edge the tray's panel is on.
        { "a bottom bar: above it, right end", { std::nullopt, kOutput, Edge::Bottom }, Positioning::OutputEdge, TextDirection::LeftToRight, { 900, 300 } },
        { "a bottom bar, right to left", { std::nullopt, kOutput, Edge::Bottom }, Positioning::OutputEdge, TextDirection::RightToLeft, { 0, 300 } },
        { "a bar on the left: beside its bottom end", { std::nullopt, kOutput, Edge::Left }, Positioning::OutputEdge, TextDirection::LeftToRight, { 0, 300 } },
        { "a bar on the right", { std::nullopt, kOutput, Edge::Right }, Positioning::OutputEdge, TextDirection::LeftToRight, { 900, 300 } },
        { "a top bar, said so", { std::nullopt, kRightOutput, Edge::Top }, Positioning::OutputEdge, TextDirection::LeftToRight, { 2820, 0 } },
        { "a bottom bar on an output lower than the popup", { std::nullopt, Rect { 0, 0, 640, 400 }, Edge::Bottom }, Positioning::OutputEdge, TextDirection::LeftToRight, { 260, 0 } },
        { "a known click point outweighs the edge", { Rect { 1000, 12, 0, 0 }, kOutput, Edge::Bottom }, Positioning::OutputEdge, TextDirection::LeftToRight, { 810, 0 } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        // A known rectangle overrides both hints: a click at x 1000 gives 810, 0 for right-to-left
        // text and for Edge::Bottom alike.
        EXPECT_EQ(place_popup(c.place, c.positioning, c.direction), c.expected);
    }
}

TEST(PlacePopup, fitted_to_an_output_it_never_leaves_it_and_shrinks_where_it_would_leave_no_room_for_panels)
{
    struct Case {
        const char* label;
        Point position;
        Rect output;
        OutputFit expected;
    };
    const Size kPopup { kPopupWidth, kPopupHeight };
    // A height of 564 leaves 64 beside the popup's 500 and keeps its size; 563 leaves 63, so it
    // takes the full height and fills_height is set. A narrow output cuts the width, 380 to 300,
    // without setting the flag. The position is moved back inside: x 900 to 640 - 380 = 260, y 700
    // to 800 - 500 = 300.
    const Case kCases[] = {
        { "room enough: as placed", { 900, 0 }, { 0, 0, 1280, 800 }, { { 900, 0, 380, 500 }, false } },
        { "placed for a wider output: back inside", { 900, 0 }, { 0, 0, 640, 400 }, { { 260, 0, 380, 400 }, true } },
        { "against the bottom edge", { 100, 300 }, { 0, 0, 1280, 800 }, { { 100, 300, 380, 500 }, false } },
        { "below the bottom edge: up again", { 100, 700 }, { 0, 0, 1280, 800 }, { { 100, 300, 380, 500 }, false } },
        { "exactly room for a panel", { 0, 0 }, { 0, 0, 1280, 564 }, { { 0, 0, 380, 500 }, false } },
        { "a pixel less", { 0, 0 }, { 0, 0, 1280, 563 }, { { 0, 0, 380, 563 }, true } },
        { "narrower than the popup", { 50, 0 }, { 0, 0, 300, 800 }, { { 0, 0, 300, 500 }, false } },
        { "a second output", { 2000, 0 }, { 1280, 0, 640, 400 }, { { 1540, 0, 380, 400 }, true } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        OutputFit fit = fit_to_output(c.position, kPopup, c.output);
        EXPECT_EQ(fit.rect, c.expected.rect);
        EXPECT_EQ(fit.fills_height, c.expected.fills_height);
    }
}
