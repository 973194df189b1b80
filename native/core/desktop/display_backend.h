#pragma once

#include "base/result.h"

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

}
