#pragma once

#include "base/user_folders.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewick {

// A program the user named in the config file, as an argument vector whose
// elements may hold "{path}".
using ProgramTemplate = std::vector<std::string>;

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

// The user's own choice of programs, from config.toml. A key that is not in
// the file leaves the program's own choice in place.
struct UserConfig {
    std::optional<ProgramTemplate> terminal;
    std::optional<ProgramTemplate> editor;
    std::optional<ProgramTemplate> file_manager;
    ProjectsConfig projects {};

    bool operator==(const UserConfig&) const = default;
};

// The config as read: a file that does not parse, or a key of the wrong
// type, leaves the defaults in place and says why in `error` ("FILE, line N:
// WHAT"), so that the user sees it instead of a silently ignored setting.
struct LoadedConfig {
    UserConfig config;
    std::optional<std::string> error;
};

LoadedConfig parse_user_config(std::string_view text, std::string_view file_name);

// $XDG_CONFIG_HOME/brindlewick/config.toml. Fails only without a home folder.
Result<std::filesystem::path> user_config_path(const UserFolders&);

// Reads the config file afresh, so that an edit counts from the next use on.
// A missing file is no error: it is the defaults. The file is never written.
LoadedConfig read_user_config(const UserFolders&);

// Prints the config's error on standard error, once for each distinct text,
// so that a popup shown many times does not repeat it.
void report_config_error(const LoadedConfig&);

// The argument vector for `path`: each "{path}" inside an element becomes the
// path; a template without any "{path}" gets the path as its last argument.
std::vector<std::string> expand_program(const ProgramTemplate&, const std::string& path);

}
