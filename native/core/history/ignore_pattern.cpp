#include "history/ignore_pattern.h"

#include <cstddef>

namespace brindlewick {

bool matches_ignore_pattern(std::string_view pattern, std::string_view command)
{
    // The usual walk with one remembered star: on a mismatch the last star
    // takes one more character. Time is at most pattern × command, with no
    // recursion however many stars there are.
    std::size_t p = 0;
    std::size_t c = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_at = 0;
    while (c < command.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = ++p;
            star_at = c;
            continue;
        }
        if (p < pattern.size()) {
            bool escaped = pattern[p] == '\\' && p + 1 < pattern.size();
            char wanted = pattern[escaped ? p + 1 : p];
            if ((!escaped && wanted == '?') || wanted == command[c]) {
                p += escaped ? 2 : 1;
                ++c;
                continue;
            }
        }
        if (star == std::string_view::npos)
            return false;
        p = star;
        c = ++star_at;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}
