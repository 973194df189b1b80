/*
 * Picks the reader for a shell's history and parses times written in digits.
 */
#include "history/history_format.h"

#include "history/bash_history.h"
#include "history/fish_history.h"
#include "history/zsh_history.h"

#include <cassert>

namespace brindlewick {

std::unique_ptr<HistoryFormat> make_history_format(Shell shell)
{
    switch (shell) {
    case Shell::Bash: return std::make_unique<BashHistory>();
    case Shell::Zsh: return std::make_unique<ZshHistory>();
    case Shell::Fish: return std::make_unique<FishHistory>();
    }
    // Reached only by a value outside the enum; with asserts compiled out, the caller gets null.
    assert(false);
    return nullptr;
}

std::optional<std::int64_t> parse_history_time(std::string_view digits)
{
    // Eighteen digits reach past the year 30 billion and cannot overflow.
    if (digits.empty() || digits.size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // For "170" the value goes 1, 17, 170; a sign was refused above, so it is never negative.
        value = value * 10 + (c - '0');
    }
    return value;
}

}
