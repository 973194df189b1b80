#include "projects/project_commands.h"

#include "projects/git_branch.h"
#include "projects/projects.h"
#include "projects/recent.h"
#include "config/settings.h"
#include "base/text.h"
#include "config/user_config.h"

#include <cstdio>
#include <ctime>

namespace brindlewick {

using Json = nlohmann::json;

Result<Json> open_project(const UserFolders& app, FolderOpener& opener, OpenWith way, const std::string& path, std::int64_t now)
{
    auto started = opener.open_folder(way, path);
    if (!started) {
        if (way != OpenWith::Terminal)
            return started.error();
        std::fprintf(stderr, "%s: %s\n", kProgramName, started.error().message.c_str());
        return Json(nullptr);
    }
    // The recent list is a convenience: failing to keep it never fails the open.
    if (auto recorded = record_recent(app, path, now); !recorded)
        std::fprintf(stderr, "%s: %s\n", kProgramName, recorded.error().message.c_str());
    return Json(nullptr);
}

void ConfiguredTerminalLauncher::open_terminal_at(const std::string& path)
{
    // The terminal answers null whatever happens; open_project says so on
    // standard error.
    (void)open_project(m_app, m_opener, OpenWith::Terminal, path, std::time(nullptr));
}

Json project_branches(const UserFolders& app)
{
    Json branches = Json::object();
    auto root = get_projects_root(app);
    if (!root)
        return branches;
    auto names = list_projects_in(*root);
    auto found = read_git_branches(*root, names);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A HEAD file is not bound to UTF-8; the answer must be.
        if (found[i])
            branches[names[i]] = to_valid_utf8(*found[i]);
    }
    return branches;
}

Json recent_projects(const UserFolders& app)
{
    Json paths = Json::array();
    for (auto& entry : read_recent(app))
        paths.push_back(std::move(entry.path));
    LoadedConfig config = read_user_config(app);
    report_config_error(config);
    // The error names the file, whose path comes from the environment.
    return Json { { "paths", std::move(paths) }, { "config_error", config.error ? Json(to_valid_utf8(*config.error)) : Json(nullptr) } };
}

}
