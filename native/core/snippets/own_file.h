#pragma once

#include "base/result.h"
#include "base/state_file.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace brindlewick {

// The category of snippets added from the popup when the form names none.
inline constexpr char kDefaultSnippetCategory[] = "My snippets";
// The user's own file in the user's snippets folder, the one file the
// program ever writes among the snippet files.
inline constexpr std::string_view kOwnSnippetFile = kOwnSnippetsFile.name;

struct NewSnippet {
    std::string description;
    std::string command;
    std::string category;
};

// The text that adding `snippet` appends to a cheat sheet that holds
// `text`, such that the sheet then reads as before plus exactly the snippet
// (its parts cut of white space at their ends, as the reader cuts them), or
// why no text would.
Result<std::string> cheat_addition(std::string_view text, const NewSnippet& snippet);

// Adds a snippet to my.cheat in `folder` (created when missing), appended
// in one write so that nothing another program adds meanwhile is lost. A
// snippet that would not read back exactly as given (a line break in it, a
// command that the reader would take for a header or a continued line, a
// file that the reader skips) is refused. Answers the file's path, or why
// nothing was written.
Result<std::filesystem::path> append_snippet(const std::filesystem::path& folder, const NewSnippet&);

}
