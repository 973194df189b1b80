#pragma once

#include "base/result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewick {

// What navi's `---` options after a suggestion command ask for, the common
// ones: the lines the command writes are the choices; the first
// `header_lines` of them are shown above the choices, not offered; a chosen
// line gives the field the `column`-th of its parts between `delimiter`
// matches (a regular expression, navi's own default: two or more blanks),
// and that goes through the `map` command (its standard input) when there
// is one. Options beyond these (fzf's own, `--multi`, `--expand`) are read
// over and not followed.
struct SuggestionOptions {
    std::optional<std::size_t> column; // from 1
    std::string delimiter;             // empty: kDefaultDelimiter
    std::size_t header_lines = 0;
    std::string map;

    bool operator==(const SuggestionOptions&) const = default;
};

inline constexpr std::string_view kDefaultDelimiter = R"(\s\s+)";

// A navi `$ name: command --- options` line: the command whose output
// offers the values of the placeholder `<name>`.
struct Suggestion {
    std::string name;
    std::string command;
    SuggestionOptions options;
    // The folder of the cheat file, where the command runs.
    std::string folder;

    bool operator==(const Suggestion&) const = default;
};

// Reads the text after a line's `$`. A line without a name and a colon, or
// without a command, is none.
std::optional<Suggestion> parse_suggestion(std::string_view text);

// The shell words of `text`: blanks split them, and '…' and "…" (where `\`
// escapes `"`, `\`, `$` and `` ` ``) keep them together, as a shell would
// (without expanding anything). An unclosed quote ends at the end of the text.
std::vector<std::string> shell_words(std::string_view text);

// The choices a suggestion command's output gives.
struct SuggestedChoice {
    std::string line;  // as the command wrote it, shown in the list
    std::string value; // what choosing it puts into the field (before any map)
};

struct SuggestedChoices {
    std::vector<std::string> header;
    std::vector<SuggestedChoice> choices;
};

// The most choices offered: a longer list is cut.
inline constexpr std::size_t kMaxSuggestedChoices = 10'000;

// Cuts `output` into lines (empty ones are no choice) and applies the
// header and column options. A line of which the column asked for does not
// exist gives an empty value. A delimiter that is no valid regular
// expression is an error that says so.
Result<SuggestedChoices> suggested_choices(std::string_view output, const SuggestionOptions&);

}
