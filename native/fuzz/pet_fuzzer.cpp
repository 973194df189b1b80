// Any bytes as pet's snippet file or pet's config give snippets, a note or
// nothing, never a crash: the TOML parser below has no depth limit of its
// own, so this also proves the measure taken before it.

#include "snippets/snippets.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // A small cap, so that the cut before parsing is reached by small inputs.
    auto pet = brindlewick::parse_pet(text, 3);
    if (pet && pet->snippets.size() > 3)
        std::abort();
    (void)brindlewick::pet_snippet_file_setting(text);
    return 0;
}
