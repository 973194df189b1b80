/*
 * Makes two choices from values the caller has gathered: the requested display backend and the
 * desktop's name.
 */
#include "desktop/display_backend.h"

namespace brindlewick {

Result<BackendRequest> parse_backend_request(const char* value)
{
    // A string_view must not be built from a null pointer, so an unset variable becomes empty
    // text.
    std::string_view text = value ? value : "";
    if (text.empty())
        return BackendRequest::Automatic;
    if (text == "x11")
        return BackendRequest::X11;
    if (text == "wayland")
        return BackendRequest::Wayland;
    return Error { std::string(kBackendVariable) + " must be \"x11\" or \"wayland\", not \"" + std::string(text) + "\"" };
}

std::string current_desktop(const DesktopTraces& traces)
{
    if (!traces.current_desktop.empty())
        return std::string(traces.current_desktop);
    if (traces.river_control)
        return "river";
    // The first trace found wins: with both Hyprland's and sway's variables set, the answer is
    // "Hyprland".
    if (!traces.hyprland_instance.empty())
        return "Hyprland";
    if (!traces.niri_socket.empty())
        return "niri";
    if (!traces.sway_socket.empty())
        return "sway";
    return {};
}

}
