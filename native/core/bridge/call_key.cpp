/*
 * Splits a prefixed call key at its first bar into area and operation, and keeps any other key
 * whole.
 */
#include "bridge/call_key.h"

#include <string>

namespace brindlewick {

Result<CallKey> parse_call_key(std::string_view text)
{
    if (!text.starts_with(kFacilityPrefix)) {
        if (text.empty())
            return Error { "empty command name" };
        return CallKey { text, std::nullopt };
    }
    std::string_view rest = text.substr(kFacilityPrefix.size());
    std::size_t bar = rest.find('|');
    // Refuses "plugin:dialog", "plugin:|open" and "plugin:dialog|"; "plugin:a|b|c" passes with
    // operation "b|c".
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size())
        return Error { "invalid command key \"" + std::string(text) + "\": expected plugin:AREA|OPERATION" };
    return CallKey { text, FacilityKey { rest.substr(0, bar), rest.substr(bar + 1) } };
}

}
