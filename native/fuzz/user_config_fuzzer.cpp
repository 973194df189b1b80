// Any bytes as config.toml give a config and errors that each name the file,
// never a crash; the [projects] depth stays in its range. The same bytes as
// the hotkey's text give a key, no key or an error, and a key has a label
// and a trigger.

#include "config/hotkey.h"
#include "config/user_config.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace brindlewick;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto loaded = parse_user_config(text, "config.toml");
    for (const auto& error : loaded.errors) {
        if (!error.starts_with("config.toml"))
            std::abort();
    }
    if (loaded.config.projects.depth < 1 || loaded.config.projects.depth > kMaxProjectDepth)
        std::abort();
    (void)configured_hotkey(loaded.config);

    auto hotkey = parse_hotkey(text);
    if (hotkey && *hotkey) {
        if (hotkey_label(**hotkey).empty() || hotkey_trigger(**hotkey).empty())
            std::abort();
    }
    return 0;
}
