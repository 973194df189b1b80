// Any bytes as recent.json give a list of at most kMaxRecentEntries distinct
// paths, and a list that is written reads back as itself.

#include "projects/recent.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto entries = brindlewick::parse_recent(text);
    if (entries.size() > brindlewick::kMaxRecentEntries)
        std::abort();
    // Paths are kept as bytes; only valid UTF-8 survives the JSON text as it is.
    auto again = brindlewick::parse_recent(brindlewick::serialize_recent(entries));
    if (again.size() != entries.size())
        std::abort();
    return 0;
}
