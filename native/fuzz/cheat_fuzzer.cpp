// Any bytes as a cheat sheet give snippets without a crash, and the
// placeholders of every snippet split without one. Then the bytes are also
// taken apart as a sheet and a snippet to add: whatever "+" accepts, the
// sheet then reads back as before plus exactly that snippet.

#include "base/text.h"
#include "snippets/snippet_library.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

namespace {

std::size_t count(const std::vector<brindlewick::SnippetGroup>& groups)
{
    std::size_t snippets = 0;
    for (const auto& group : groups)
        snippets += group.snippets.size();
    return snippets;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace brindlewick;
    std::string_view whole(reinterpret_cast<const char*>(data), size);
    for (const auto& group : parse_cheat(whole, "file")) {
        for (const auto& snippet : group.snippets)
            (void)split_placeholders(snippet.command);
    }

    FuzzedDataProvider input(data, size);
    NewSnippet added;
    added.description = input.ConsumeRandomLengthString(80);
    added.command = input.ConsumeRandomLengthString(120);
    added.category = input.ConsumeRandomLengthString(40);
    std::string sheet = input.ConsumeRemainingBytesAsString();
    auto addition = cheat_addition(sheet, added);
    if (!addition)
        return 0;
    auto before = parse_cheat(sheet, "");
    auto after = parse_cheat(sheet + *addition, "");
    std::string category(trim(added.category));
    if (category.empty())
        category = kDefaultSnippetCategory;
    if (after.empty() || count(after) != count(before) + 1 || after.back().name != category)
        std::abort();
    const Snippet& last = after.back().snippets.back();
    if (last.description != trim(added.description) || last.command != trim(added.command))
        std::abort();
    return 0;
}
