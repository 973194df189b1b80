#pragma once

#include "base/line_report.h"
#include "base/user_folders.h"
#include "config/hotkey.h"
#include "config/program_template.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewick {

// How deep the projects folders are searched for projects at most.
inline constexpr int kMaxProjectDepth = 4;

// The [projects] table: folders listed after the one chosen with the gear,
// as written ("~/work" included), and how deep each is searched (1: the
// direct sub-folders).
struct ProjectsConfig {
    std::vector<std::string> roots;
    int depth = 1;

    bool operator==(const ProjectsConfig&) const = default;
};

// The [history] table: whether the shells' history is offered while
// searching, and the commands never to offer (patterns as bash's
// HISTIGNORE takes them), beside the secrets that never are.
struct HistoryConfig {
    bool enabled = true;
    std::vector<std::string> ignore;

    bool operator==(const HistoryConfig&) const = default;
};

// The [snippets] table: whether a snippet's form runs the commands that
// suggest values for its placeholders when asked to.
struct SnippetsConfig {
    bool suggestions = true;

    bool operator==(const SnippetsConfig&) const = default;
};

// The user's own choice of programs, from config.toml. A key that is not in
// the file leaves the program's own choice in place.
struct UserConfig {
    std::optional<ProgramTemplate> terminal;
    std::optional<ProgramTemplate> editor;
    std::optional<ProgramTemplate> file_manager;
    // The key that toggles the popup from anywhere: a key, or none at all
    // (`hotkey = ""`). Absent, it is kDefaultHotkey.
    std::optional<std::optional<Hotkey>> hotkey {};
    ProjectsConfig projects {};
    HistoryConfig history {};
    SnippetsConfig snippets {};

    bool operator==(const UserConfig&) const = default;
};

// The config as read, with what is wrong with it, so that the user sees it
// instead of a silently ignored setting: one line per error, at most
// kMaxErrorLineCharacters long, "config.toml:N: expected `KEY` to be WHAT"
// or "config.toml:N: unknown key `editr`; did you mean `editor`?". A key of
// the wrong type falls back to its default alone; a file that does not parse
// leaves every default in place.
struct LoadedConfig {
    UserConfig config;
    std::vector<std::string> errors;
    // The file read, when one was; its errors name only its file name.
    std::filesystem::path path {};
};

// The hotkey the config asks for: its own, or the default one.
std::optional<Hotkey> configured_hotkey(const UserConfig&);

LoadedConfig parse_user_config(std::string_view text, std::string_view file_name);

// A larger config.toml is refused unread: three keys never need more.
inline constexpr std::size_t kMaxUserConfigBytes = 1024 * 1024;

// $XDG_CONFIG_HOME/brindlewick/config.toml. Fails only without a home folder.
Result<std::filesystem::path> user_config_path(const UserFolders&);

// Reads the config file afresh, so that an edit counts from the next use on.
// A missing file is no error: it is the defaults. A file that is not a
// regular file or is over kMaxUserConfigBytes is an error that says so. The
// file is never written.
LoadedConfig read_user_config(const UserFolders&);

// Prints the config's errors on standard error, once for each change of
// them, so that a popup shown many times does not repeat them. The program
// keeps one for all its reads of the config, which may run at once.
class ConfigErrorReport {
public:
    void report(const LoadedConfig& loaded);

private:
    LineReport m_lines;
};

}
