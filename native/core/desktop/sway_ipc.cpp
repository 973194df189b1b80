/*
 * Encodes and checks the headers of sway's IPC messages and turns the JSON replies into screen
 * areas. It does no socket work: a caller sends what sway_request returns, reads a header, learns
 * the payload's length from sway_reply_length, and passes the payloads of both questions to
 * output_areas. panel_edge then compares the two rectangles of one resulting area. Malformed input
 * yields nullopt or an empty list.
 */
#include "desktop/sway_ipc.h"

#include <cstring>
#include <nlohmann/json.hpp>

namespace brindlewick {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kMagic = "i3-ipc";

void append_number(std::string& message, std::uint32_t value)
{
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    message.append(bytes, sizeof value);
}

std::uint32_t number_at(std::string_view header, std::size_t offset)
{
    std::uint32_t value = 0;
    // Copied rather than cast, since offsets such as 6 are not aligned for a 32-bit read. The
    // caller must have checked that four bytes are there.
    std::memcpy(&value, header.data() + offset, sizeof value);
    return value;
}

std::optional<Rect> rect_of(const Json& node)
{
    auto rect = node.find("rect");
    if (rect == node.end() || !rect->is_object())
        return std::nullopt;
    auto number = [&rect](const char* key) -> std::optional<std::int32_t> {
        auto value = rect->find(key);
        // One missing or non-integer number rejects the whole rectangle.
        if (value == rect->end() || !value->is_number_integer())
            return std::nullopt;
        return value->get<std::int32_t>();
    };
    auto x = number("x"), y = number("y"), width = number("width"), height = number("height");
    if (!x || !y || !width || !height)
        return std::nullopt;
    return Rect { *x, *y, *width, *height };
}

std::string string_of(const Json& node, const char* key)
{
    auto value = node.find(key);
    return value != node.end() && value->is_string() ? value->get<std::string>() : std::string();
}

bool flag_of(const Json& node, const char* key)
{
    auto value = node.find(key);
    return value != node.end() && value->is_boolean() && value->get<bool>();
}

}

std::string sway_request(SwayMessage type)
{
    std::string message(kMagic);
    // The payload is empty, so the message is just its header: 6 + 4 + 4 = 14 bytes,
    // kSwayHeaderSize.
    append_number(message, 0);
    append_number(message, static_cast<std::uint32_t>(type));
    return message;
}

std::optional<std::uint32_t> sway_reply_length(std::string_view header, SwayMessage type)
{
    // The size check comes first because it keeps the reads at offsets 6 and 10 inside the header.
    if (header.size() != kSwayHeaderSize || !header.starts_with(kMagic))
        return std::nullopt;
    std::uint32_t length = number_at(header, kMagic.size());
    if (number_at(header, kMagic.size() + 4) != static_cast<std::uint32_t>(type) || length > kSwayReplyLimit)
        return std::nullopt;
    return length;
}

std::vector<OutputArea> output_areas(std::string_view outputs_json, std::string_view workspaces_json)
{
    // With exceptions turned off, bad JSON gives a discarded value, which the is_array test below
    // turns away.
    Json outputs = Json::parse(outputs_json, nullptr, false);
    Json workspaces = Json::parse(workspaces_json, nullptr, false);
    std::vector<OutputArea> areas;
    if (!outputs.is_array() || !workspaces.is_array())
        return areas;
    for (const Json& output : outputs) {
        if (!output.is_object() || !flag_of(output, "active"))
            continue;
        auto rect = rect_of(output);
        std::string name = string_of(output, "name");
        for (const Json& workspace : workspaces) {
            if (!workspace.is_object() || !flag_of(workspace, "visible") || string_of(workspace, "output") != name)
                continue;
            // A workspace without a usable rectangle is passed over and the search goes on; the
            // break keeps one area per output.
            if (auto free = rect_of(workspace); rect && free) {
                areas.push_back({ *rect, *free });
                break;
            }
        }
    }
    return areas;
}

std::optional<Edge> panel_edge(const OutputArea& area)
{
    const Rect& output = area.output;
    const Rect& free = area.free;
    // The order decides when several sides have strips. On a 1920x1080 output at 0,0, a free area
    // starting at y 30 gives Top, even if a strip on the left is taken too.
    if (free.y > output.y)
        return Edge::Top;
    if (free.bottom() < output.bottom())
        return Edge::Bottom;
    if (free.x > output.x)
        return Edge::Left;
    if (free.right() < output.right())
        return Edge::Right;
    return std::nullopt;
}

}
