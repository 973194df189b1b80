#include "projects/project_commands.h"

#include "projects/git_branch.h"
#include "projects/projects.h"
#include "projects/recent.h"
#include "config/settings.h"
#include "base/text.h"
#include "config/user_config.h"

#include <cstdio>

namespace brindlewick {

using Json = nlohmann::json;

void open_project(const UserFolders& app, Launcher& launcher, OpenWith way, const std::string& path, std::int64_t now,
    std::function<void(Result<Json>)> answer)
{
    launcher.launch({ way, path }, [&app, path, now, answer = std::move(answer)](Result<std::string> started) {
        if (!started) {
            answer(started.error());
            return;
        }
        // The recent list is a convenience: failing to keep it never fails the open.
        if (auto recorded = record_recent(app, path, now); !recorded)
            std::fprintf(stderr, "%s: %s\n", kProgramName, recorded.error().message.c_str());
        answer(started->empty() ? Json(nullptr) : Json(to_valid_utf8(*started)));
    });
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
    report_config_errors(config);
    // An error names the file, whose path comes from the environment.
    Json errors = Json::array();
    for (const auto& error : config.errors)
        errors.push_back(to_valid_utf8(error));
    return Json { { "paths", std::move(paths) }, { "config_errors", std::move(errors) } };
}

}
