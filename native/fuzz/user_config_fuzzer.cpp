// Any bytes as config.toml give a config or an error that names the file,
// never a crash.

#include "config/user_config.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto loaded = brindlewick::parse_user_config(text, "config.toml");
    if (loaded.error && !loaded.error->starts_with("config.toml"))
        std::abort();
    if (loaded.error && loaded.config != brindlewick::UserConfig {})
        std::abort();
    return 0;
}
