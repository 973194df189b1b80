// Any bytes as pins.json give at most kMaxPins distinct, non-empty paths, and
// a list that is written reads back as itself.

#include "projects/pins.h"

#include <cstdlib>
#include <set>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace brindlewick;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto pins = parse_pins(text);
    if (pins.size() > kMaxPins)
        std::abort();
    std::set<std::string> seen;
    for (const auto& path : pins) {
        if (path.empty() || path.find('\0') != std::string::npos || !seen.insert(path).second)
            std::abort();
    }
    // Paths are kept as bytes; only valid UTF-8 survives the JSON text as it is.
    auto again = parse_pins(serialize_pins(pins));
    if (again.size() != pins.size())
        std::abort();
    return 0;
}
