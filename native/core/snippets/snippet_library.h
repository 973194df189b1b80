#pragma once

#include "base/result.h"
#include "base/user_folders.h"
#include "snippets/cache.h"
#include "snippets/library_json.h"
#include "snippets/own_file.h"
#include "snippets/places.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <string>

namespace brindlewick {

// The native calls' side of the user's snippets, over the environment of
// `app`: one cache of what was read, watched for changes, for all the calls
// of the program, which may come at once from the worker's threads. The
// files are read again only when their stamp changed since the last call.
class UserSnippets {
public:
    UserSnippets();

    // The answer's JSON text.
    Result<std::string> list(const UserFolders& app);
    // The version that list() would answer now: the page asks for this on
    // every show, and for the whole list only when it changed.
    Result<std::uint64_t> version(const UserFolders& app);
    // The command that suggests values for `<name>` in the snippet whose
    // command is `command`, as the files read now; none when no snippet of
    // the user's files has one. Only what the user's own cheat sheets say
    // is ever run: the page names a snippet, not a command.
    Result<std::optional<Suggestion>> suggestion(const UserFolders& app, std::string_view command, std::string_view name);

private:
    Result<const SnippetLibrary*> current(const UserFolders& app);

    std::mutex m_lock;
    SnippetCache m_cache;
};

Result<std::filesystem::path> add_snippet(const UserFolders& app, const NewSnippet&);

// The user's snippets folder, created when missing.
Result<std::filesystem::path> ensure_snippets_folder(const UserFolders& app);

}
