#pragma once

#include "desktop/popup.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewick {

// sway's IPC (i3's, on the socket that $SWAYSOCK names): a message is the
// magic "i3-ipc", the payload's length and the message's type, each a
// 32-bit number in the machine's byte order, then the payload (JSON in
// replies). Only the questions the popup's placement asks are here.
enum class SwayMessage : std::uint32_t {
    GetWorkspaces = 1,
    GetOutputs = 3,
};

inline constexpr std::size_t kSwayHeaderSize = 14;
// Far more than the outputs or workspaces of any desktop take.
inline constexpr std::uint32_t kSwayReplyLimit = 1 << 20;

std::string sway_request(SwayMessage type);

// The payload's length that the header of a reply of `type` announces, or
// nothing for a header that is not one (a wrong magic or type, or a length
// past kSwayReplyLimit).
std::optional<std::uint32_t> sway_reply_length(std::string_view header, SwayMessage type);

// An output and what its panels leave free of it (the rectangle of the
// workspace it shows), in logical pixels.
struct OutputArea {
    Rect output;
    Rect free;
};

// Each active output's area, from sway's replies to get_outputs and
// get_workspaces; outputs without a visible workspace are left out, and
// replies that are no such JSON give nothing.
std::vector<OutputArea> output_areas(std::string_view outputs_json, std::string_view workspaces_json);

// The edge of `area.output` that a panel takes, where the free area leaves a
// strip there: the top, else the bottom, left or right; nothing without one.
std::optional<Edge> panel_edge(const OutputArea& area);

}
