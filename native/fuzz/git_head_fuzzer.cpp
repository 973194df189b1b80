// Any bytes as a repository's HEAD give a branch name fit to show (no
// control characters, no spaces) or nothing.

#include "projects/git_branch.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view head(reinterpret_cast<const char*>(data), size);
    auto branch = brindlewick::branch_from_head(head);
    if (branch) {
        if (branch->empty())
            std::abort();
        for (char c : *branch) {
            if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
                std::abort();
        }
    }
    return 0;
}
