#pragma once

#include "base/result.h"
#include "base/user_folders.h"
#include "launch/launcher.h"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace brindlewick {

// What the native commands about projects answer, apart from their argument
// checks: opening a project folder three ways, its branches, the recent list.

// Opens `path` the chosen way and, once the program has started, puts the
// folder first in the recent list (at `now`, seconds since the epoch). Answers
// null, or the line the user is shown about how it started (a terminal that
// failed and the one opened instead); an error with the reason when nothing
// started, and then the recent list stays as it was.
void open_project(const UserFolders&, Launcher&, OpenWith, const std::string& path, std::int64_t now,
    std::function<void(Result<nlohmann::json>)> answer);

// The branch of each project of the stored projects folder that is a git
// repository: an object of project names to branch names.
nlohmann::json project_branches(const UserFolders&);

// {"paths": [...], "config_errors": [...]}: the recently opened folders, most
// recent first, and what is wrong with the user's config file, one line each.
nlohmann::json recent_projects(const UserFolders&);

}
