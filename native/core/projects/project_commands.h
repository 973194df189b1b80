#pragma once

#include "base/user_folders.h"
#include "launch/open_with.h"
#include "base/result.h"
#include "launch/terminal.h"
#include "config/user_config.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace brindlewick {

// What the native commands about projects answer, apart from their argument
// checks: opening a project folder three ways, its branches, the recent list.

// Opens `path` the chosen way and, once the program has started, puts the
// folder first in the recent list (at `now`, seconds since the epoch). The
// editor and the file manager answer an error with the reason when they
// cannot start; the terminal answers null either way, as it always has, and
// its failure only goes to standard error.
Result<nlohmann::json> open_project(const UserFolders&, FolderOpener&, OpenWith, const std::string& path, std::int64_t now);

// The terminal launcher behind `open_terminal_at`: the terminal the user's
// config names (or the program's own choice), and the folder first in the
// recent list once it has started.
class ConfiguredTerminalLauncher final : public TerminalLauncher {
public:
    ConfiguredTerminalLauncher(const UserFolders& app, FolderOpener& opener)
        : m_app(app)
        , m_opener(opener)
    {
    }
    void open_terminal_at(const std::string& path) override;

private:
    const UserFolders& m_app;
    FolderOpener& m_opener;
};

// The folders listed for projects: the stored projects folder first, then
// the roots of the config's [projects] table, "~" standing for $HOME (a root
// below ~ is left out while HOME is not set).
std::vector<std::string> project_roots(const UserFolders&, const std::optional<std::string>& stored, const ProjectsConfig&);

// Everything the popup's projects area shows, from one read of each file:
//   {"root": the stored projects folder or null,
//    "root_exists": whether it exists now (a missing one lists as empty),
//    "projects": [{"name", "path", "relative" (only where it differs from the name), "branch" (only in a repository)}],
//    "recent": the recently opened paths that are projects now, most recent first,
//    "pinned": the pinned paths that are projects now, in the order pinned,
//    "note": why the list is cut short, or null,
//    "config_error": what is wrong with the user's config file, or null}
// It depends on the files alone, so it may run on any thread.
nlohmann::json projects_area(const UserFolders&);
}
