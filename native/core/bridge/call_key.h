#pragma once

#include "base/result.h"

#include <optional>
#include <string_view>

namespace brindlewick {

// The area and operation of a platform facility's call key
// ("plugin:dialog|open" is area "dialog", operation "open").
struct FacilityKey {
    std::string_view area;
    std::string_view operation;
};

// The `cmd` of a bridge call, read once: a native call's bare name
// ("list_projects") or a platform facility's "plugin:AREA|OPERATION". The
// views point into the text the key was read from.
struct CallKey {
    std::string_view text;
    std::optional<FacilityKey> facility;

    // The name argument errors give: the native call's, or the facility's operation.
    std::string_view name() const { return facility ? facility->operation : text; }
};

inline constexpr std::string_view kFacilityPrefix = "plugin:";

// Reads a call key. An empty key, and a facility key without both its
// area and its operation, are errors.
Result<CallKey> parse_call_key(std::string_view text);

}
