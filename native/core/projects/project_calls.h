#pragma once

#include "base/line_report.h"
#include "base/result.h"
#include "base/user_folders.h"
#include "base/worker.h"
#include "config/user_config.h"
#include "launch/launcher.h"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace brindlewick {

// What the native calls about projects answer, apart from their argument
// checks: opening a project folder three ways, and the projects area.

// Opens `path` (in the page's form, see page_path.h) the chosen way (a terminal running `run`, when given) and,
// once the program has started, puts the folder first in the recent list (at
// `now`, seconds since the epoch). Answers null, or the line the user is shown
// about how it started (a terminal that failed and the one opened instead);
// an error with the reason when nothing started, and then the recent list
// stays as it was.
void open_project(const UserFolders&, Launcher&, OpenWith, const std::string& path, std::int64_t now,
    std::function<void(Result<nlohmann::json>)> answer, std::vector<std::string> run = {});

// The folders listed for projects: the stored projects folder first, then
// the roots of the config's [projects] table, "~" standing for $HOME (a root
// below ~ is left out while HOME is not set).
std::vector<std::string> project_roots(const UserFolders&, const std::optional<std::string>& stored, const ProjectsConfig&);

// Everything the popup's projects area shows, from one read of each file, as
// the JSON text that the call hands to the page as it is:
//   {"root": the stored projects folder or null,
//    "root_exists": whether it exists now (a missing one lists as empty),
//    "projects_version": the version of the list of projects, which changes with the list,
//    "projects": [{"name", "path", "relative" (only where it differs from the name), "branch" (only in a repository)}],
//      left out when `known` is the list's version: the page holds it already,
//    "recent": the recently opened paths that are projects now, most recent first,
//    "pinned": the pinned paths that are projects now, in the order pinned,
//    "note": the roots that could not be listed and why, and the limit that cut the list short, or null,
//    "config_errors": what is wrong with the user's config file, one line each}
// It depends on the files alone, so it may run on any thread. The config's
// errors also go to `error_report`, and the note's lines to `note_report`,
// when given; the walk shares its work with `pool`'s free threads.
std::string projects_area(const UserFolders&, ConfigErrorReport* error_report = nullptr, LineReport* note_report = nullptr, Worker* pool = nullptr,
    std::string_view known = {});
}
