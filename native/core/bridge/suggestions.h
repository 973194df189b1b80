#pragma once

#include "bridge/calls.h"

namespace brindlewick {

// The calls of a snippet's form that run the user's navi suggestion
// commands. The page names the snippet (its command) and the placeholder;
// the command that runs is the one the user's cheat sheet gives for them,
// never a text of the page's. `form` tells the forms apart: a form's runs
// end when it closes (cancel_suggestions) or when another form asks.

// Answers {header: [line], choices: [{line, value}], map: bool, cut: bool},
// or null when `[snippets] suggestions = false`. The command runs with the
// user's shell in the cheat sheet's folder, for kSuggestionLimits at most.
void suggest_values(CallContext&, const std::string& command, const std::string& name, const std::string& form, const Responder&);

// Answers with `value` put through the suggestion's --map command (on its
// standard input), its output without the line break at the end.
void map_suggested_value(CallContext&, const std::string& command, const std::string& name, const std::string& value, const std::string& form,
    const Responder&);

inline constexpr CaptureLimits kSuggestionLimits { std::chrono::seconds(3), 1024 * 1024 };

}
