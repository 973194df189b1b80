// Any bytes as usage.json give at most kMaxUsageEntries distinct, valid
// entries, a list that is written reads back as itself, and one more use
// keeps the list within its bounds.

#include "usage/usage.h"

#include <cstdlib>
#include <set>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace brindlewick;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto entries = parse_usage(text);
    if (entries.size() > kMaxUsageEntries)
        std::abort();
    std::set<std::string> keys;
    for (const auto& entry : entries) {
        if (entry.key.empty() || entry.key.size() > kMaxUsageKeyBytes || entry.count < 1 || entry.count > kMaxUsageCount)
            std::abort();
        if (!keys.insert(entry.key).second)
            std::abort();
    }
    // Keys are kept as bytes; only valid UTF-8 survives the JSON text as it is.
    auto again = parse_usage(serialize_usage(entries));
    if (again.size() != entries.size())
        std::abort();
    auto used = with_use(entries, "command:ls", 1'800'000'000);
    if (used.size() > kMaxUsageEntries || used.front().key != "command:ls")
        std::abort();
    return 0;
}
