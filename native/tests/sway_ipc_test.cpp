/*
 * Checks the byte format of sway's IPC and how its replies become panel edges. sway_request and
 * sway_reply_length are held against headers built by hand, then output_areas joins the outputs
 * reply with the workspaces reply, and panel_edge compares an output with the free area of its
 * visible workspace. No sway is needed, since the replies are fixed texts.
 */
#include "desktop/sway_ipc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace brindlewick;

namespace {

// Six bytes of magic, then length and type as four bytes each in the machine's own byte order, 14
// in all.
std::string header(std::string_view magic, std::uint32_t length, std::uint32_t type)
{
    std::string bytes(magic);
    char number[4];
    std::memcpy(number, &length, 4);
    bytes.append(number, 4);
    std::memcpy(number, &type, 4);
    bytes.append(number, 4);
    return bytes;
}

// get_outputs and get_workspaces as sway 1.7 answers them, cut to what the
// placement reads: a 1280 × 800 output with a bar at `free`'s edge, a
// disabled one, and a second output without a bar.
std::string outputs_reply()
{
    return R"([
        {"name": "HEADLESS-1", "active": true, "rect": {"x": 0, "y": 0, "width": 1280, "height": 800}, "scale": 1.0},
        {"name": "HEADLESS-2", "active": false, "rect": {"x": 0, "y": 0, "width": 0, "height": 0}},
        {"name": "HEADLESS-3", "active": true, "rect": {"x": 1280, "y": 0, "width": 640, "height": 400}}
    ])";
}

// The given rectangle becomes the area of the visible workspace on the first output. The hidden
// workspace there has a 1 × 1 rectangle, which would spoil the result if it were used.
std::string workspaces_reply(std::string_view free)
{
    return std::string(R"([
        {"name": "1", "visible": true, "output": "HEADLESS-1", "rect": )") + std::string(free) + R"(},
        {"name": "2", "visible": false, "output": "HEADLESS-1", "rect": {"x": 0, "y": 0, "width": 1, "height": 1}},
        {"name": "3", "visible": true, "output": "HEADLESS-3", "rect": {"x": 1280, "y": 0, "width": 640, "height": 400}}
    ])";
}

}

TEST(SwayIpc, a_request_and_the_header_of_its_reply)
{
    // A request without payload has length 0; 3 is the type of get_outputs.
    EXPECT_EQ(sway_request(SwayMessage::GetOutputs), header("i3-ipc", 0, 3));
    EXPECT_EQ(sway_reply_length(header("i3-ipc", 1234, 3), SwayMessage::GetOutputs), 1234u);

    struct Case {
        const char* label;
        std::string header;
    };
    // Each row breaks one thing in a header that would otherwise be accepted. The last is 13 bytes
    // long, one too few.
    const Case kRefused[] = {
        { "another type", header("i3-ipc", 10, 1) },
        { "another magic", header("i3-ipx", 10, 3) },
        { "past the limit", header("i3-ipc", kSwayReplyLimit + 1, 3) },
        { "cut short", header("i3-ipc", 10, 3).substr(0, 13) },
    };
    for (const auto& c : kRefused) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(sway_reply_length(c.header, SwayMessage::GetOutputs), std::nullopt);
    }
}

TEST(SwayIpc, the_panels_edge_is_where_the_visible_workspace_leaves_a_strip_of_its_output)
{
    struct Case {
        const char* label;
        const char* free;
        std::optional<Edge> edge;
    };
    // The output is 1280 × 800. A free area from y 25 with height 775 ends at 800 and leaves 25
    // rows at the top; from y 0 it ends at 775 and leaves them at the bottom. With height 750 from
    // y 25 both strips are 25 high, and the top wins.
    const Case kCases[] = {
        { "a bar at the top", R"({"x": 0, "y": 25, "width": 1280, "height": 775})", Edge::Top },
        { "swaybar at the bottom", R"({"x": 0, "y": 0, "width": 1280, "height": 775})", Edge::Bottom },
        { "waybar on the left", R"({"x": 40, "y": 0, "width": 1240, "height": 800})", Edge::Left },
        { "waybar on the right", R"({"x": 0, "y": 0, "width": 1240, "height": 800})", Edge::Right },
        { "bars at the top and bottom: the top one", R"({"x": 0, "y": 25, "width": 1280, "height": 750})", Edge::Top },
        { "no bar", R"({"x": 0, "y": 0, "width": 1280, "height": 800})", std::nullopt },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        auto areas = output_areas(outputs_reply(), workspaces_reply(c.free));
        // The disabled output is dropped, so index 1 is HEADLESS-3.
        ASSERT_EQ(areas.size(), 2u);
        EXPECT_EQ(areas[0].output, (Rect { 0, 0, 1280, 800 }));
        EXPECT_EQ(panel_edge(areas[0]), c.edge);
        EXPECT_EQ(areas[1].output, (Rect { 1280, 0, 640, 400 }));
        EXPECT_EQ(panel_edge(areas[1]), std::nullopt);
    }
}

TEST(SwayIpc, replies_that_are_not_sways_give_no_areas)
{
    // Gives an edge when paired with a good outputs reply, so an empty result is due to the other
    // text.
    const char* kFree = R"({"x": 0, "y": 25, "width": 1280, "height": 775})";
    EXPECT_TRUE(output_areas("not json", workspaces_reply(kFree)).empty());
    EXPECT_TRUE(output_areas(outputs_reply(), "{}").empty());
    EXPECT_TRUE(output_areas(R"([{"name": "HEADLESS-1", "active": true, "rect": {"x": "0"}}])", workspaces_reply(kFree)).empty());
    // Both texts are valid JSON arrays, but their elements have the wrong types and must be passed
    // over without throwing.
    EXPECT_TRUE(output_areas(R"([1, null, "x"])", R"([2, {"visible": "yes"}])").empty());
}
