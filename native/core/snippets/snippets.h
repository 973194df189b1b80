#pragma once

#include "base/result.h"
#include "snippets/suggestion.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brindlewick {

// One placeholder of a command: `<name>` or `<name=default>`.
struct PlaceholderField {
    std::string name;
    std::string default_value;
    bool operator==(const PlaceholderField&) const = default;
};

// A command cut at its placeholders: plain text pieces and references to one
// of the fields (by its place in `fields`). A command without placeholders
// has no fields and one text piece (or none when it is empty).
struct PlaceholderRef {
    std::size_t field;
    bool operator==(const PlaceholderRef&) const = default;
};
using CommandPart = std::variant<std::string, PlaceholderRef>;

struct SplitCommand {
    // The distinct placeholders in order of first appearance. A field's
    // default is the first non-empty default given for its name.
    std::vector<PlaceholderField> fields;
    std::vector<CommandPart> parts;
};

// Finds the placeholders of a command. A name is letters, digits, `_` and
// `-`; a default runs to the next `>` and holds no line break. Anything else
// that starts with `<` (a redirection, a placeholder left open) is text.
SplitCommand split_placeholders(std::string_view command);

// One snippet of the user's files.
struct Snippet {
    std::string description;
    std::string command;
    std::vector<std::string> tags;
    // navi's commands that suggest values for this snippet's placeholders,
    // one at most per placeholder name.
    std::vector<Suggestion> suggestions {};
    bool operator==(const Snippet&) const = default;
};

// The snippets of one category, in file order.
struct SnippetGroup {
    std::string name;
    std::vector<Snippet> snippets;
    bool operator==(const SnippetGroup&) const = default;
};

// Reads a navi cheat sheet. A `% tags` line starts a group named by its
// text; `# text` describes the command that follows; the command is the
// next line that is neither empty nor a comment, joined with the lines after
// it while a line ends in `\`. `;` lines are comments, `@` lines are
// skipped. A `$ name: command` line suggests values for `<name>` in the
// snippets of its `%` section, before or after it (the first such line of a
// name counts); it is only read here, and runs when the user opens such a
// snippet's form. Snippets before the first `%` line go to a group named
// `file_group`.
std::vector<SnippetGroup> parse_cheat(std::string_view text, std::string_view file_group);

// The most snippets read from one pet file: a list longer than this is no
// longer one that anybody picks from, and each costs the popup memory.
inline constexpr std::size_t kMaxPetSnippets = 20'000;

struct PetSnippets {
    std::vector<Snippet> snippets;
    // How many snippet tables past kMaxPetSnippets were left unread.
    std::size_t left_out = 0;
};

// Reads pet's snippet file: `[[snippets]]` tables with `description`,
// `command` and optionally `tag` (a list of texts). A table without a
// command text is left out; the tables after the first `max_snippets` are
// not read at all. A TOML error is an error naming its line, a text that
// nests too deeply ("not valid TOML (line N): too deeply nested") too.
Result<PetSnippets> parse_pet(std::string_view text, std::size_t max_snippets = kMaxPetSnippets);

// The `snippetfile` of pet's config.toml (section `[General]`), or an empty
// text when the file does not name one or does not parse.
std::string pet_snippet_file_setting(std::string_view config_text);

// Whether `bytes` are UTF-8 text: well-formed and without NUL bytes.
bool is_utf8_text(std::string_view bytes);

}
