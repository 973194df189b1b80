#include "desktop/popup_controller.h"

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
    bool visibility_fails { false };
    std::vector<std::string> log;
};

// A clock that stands still until a test moves it.
struct FakeClock {
    std::chrono::steady_clock::time_point now { std::chrono::hours(1) };
    Clock clock()
    {
        return [this] { return now; };
    }
};

const IconEvent kLeftRelease { IconEvent::Kind::Click, MouseButton::Left, ButtonState::Up };

PopupPlacement at(Point point)
{
    return [point] { return std::optional<Point>(point); };
}

class PopupLogic : public ::testing::Test {
protected:
    FakeWindow window;
    FakeClock time;
    PopupController popup { time.clock() };
};

}

TEST_F(PopupLogic, left_release_toggles_the_popup_below_the_icon)
{
    popup.handle_icon_event(kLeftRelease, &window, at({ 810, 48 }));
    EXPECT_EQ(window.log, (std::vector<std::string> { "move 810,48", "show", "focus" }));
    window.log.clear();
    popup.handle_icon_event(kLeftRelease, &window, at({ 810, 48 }));
    EXPECT_EQ(window.log, std::vector<std::string> { "hide" });
    window.log.clear();
    popup.handle_icon_event(kLeftRelease, &window, at({ 810, 48 }));
    EXPECT_EQ(window.log, (std::vector<std::string> { "move 810,48", "show", "focus" })) << "a hide by click ignores no later click";
}

TEST_F(PopupLogic, other_icon_events_change_nothing)
{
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
    window.visible = true;
    window.log.clear();
    popup.handle_window_event(WindowEvent::FocusGained, window);
    popup.handle_window_event(WindowEvent::Other, window);
    EXPECT_TRUE(window.log.empty());
    popup.handle_window_event(WindowEvent::FocusLost, window);
    EXPECT_EQ(window.log, std::vector<std::string> { "hide" });
    window.log.clear();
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
    const Case kCases[] = {
        { "same moment", 0, false },
        { "299 ms", 299, false },
        { "exactly 300 ms", 300, true },
        { "much later", 60'000, true },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        FakeClock click;
        PopupController fresh_popup(click.clock());
        FakeWindow fresh;
        fresh.visible = true;
        fresh_popup.handle_window_event(WindowEvent::FocusLost, fresh);
        click.now += std::chrono::milliseconds(c.offset_ms);
        fresh_popup.handle_icon_event(kLeftRelease, &fresh, at({ 0, 0 }));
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
