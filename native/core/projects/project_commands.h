#pragma once

#include "base/user_folders.h"
#include "launch/open_with.h"
#include "base/result.h"
#include "launch/terminal.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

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

// The branch of each project of the stored projects folder that is a git
// repository: an object of project names to branch names.
nlohmann::json project_branches(const UserFolders&);

// {"paths": [...], "config_error": text or null}: the recently opened
// folders, most recent first, and what is wrong with the user's config file.
nlohmann::json recent_projects(const UserFolders&);

}
