#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

namespace brindlewick {

// The environment variable that forces a display backend.
inline constexpr char kBackendVariable[] = "BRINDLEWICK_BACKEND";

// Which display backend the user asked for in BRINDLEWICK_BACKEND.
enum class BackendRequest {
    // Not set (or empty): Wayland where the compositor lets the program place
    // its popup (the layer-shell protocol), X11 everywhere else.
    Automatic,
    X11,
    Wayland,
};

// Reads the variable's value; nullptr when it is not set.
Result<BackendRequest> parse_backend_request(const char* value);

// What the session says about the desktop it runs. Not every session names
// its desktop in XDG_CURRENT_DESKTOP (Debian's sway session does not), but
// each compositor leaves a trace of its own: the variable that names its IPC
// socket, or a Wayland protocol that only it offers.
struct DesktopTraces {
    // $XDG_CURRENT_DESKTOP, a colon-separated list.
    std::string_view current_desktop {};
    // $SWAYSOCK, $HYPRLAND_INSTANCE_SIGNATURE and $NIRI_SOCKET.
    std::string_view sway_socket {};
    std::string_view hyprland_instance {};
    std::string_view niri_socket {};
    // Whether the compositor offers river's control protocol
    // (zriver_control_v1); river has no socket of its own.
    bool river_control { false };
};

// The desktop as XDG_CURRENT_DESKTOP would name it: the variable where it is
// set, else the compositor that the traces point to ("sway", "Hyprland",
// "river", "niri"), else "". The compositor the program is connected to
// (river's protocol) goes before variables, which a nested session inherits.
std::string current_desktop(const DesktopTraces&);

}
