#pragma once

#include <string_view>

namespace brindlewick {

// Commands that hold a secret are never offered from the history: a token
// pasted into a command line stays where the shell put it, and the popup
// does not show it to whoever looks at the screen, nor copy it.

// The name of the first kind of secret found in `command` ("GitHub token",
// "password option"), or an empty view when none is.
std::string_view secret_in(std::string_view command);

}
