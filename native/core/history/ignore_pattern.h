#pragma once

#include <string_view>

namespace brindlewick {

// Whether `command` as a whole matches `pattern`, as bash's HISTIGNORE and
// zsh's HISTORY_IGNORE patterns match: "*" stands for any text, "?" for any
// one character, a backslash takes the next character as it is; everything
// else matches itself. "*secret*" leaves out every command that mentions it.
bool matches_ignore_pattern(std::string_view pattern, std::string_view command);

}
