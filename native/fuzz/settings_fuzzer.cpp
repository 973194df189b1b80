// Any bytes in settings.json give a record or the default, and a record that
// is written reads back as itself.

#include "config/settings.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    brindlewick::Settings settings = brindlewick::parse_settings(text);
    if (settings.projects_root) {
        auto again = brindlewick::parse_settings(brindlewick::serialize_settings(settings));
        if (again != settings)
            std::abort();
    }
    return 0;
}
