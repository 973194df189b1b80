#include "projects/project_calls.h"

#include "projects/pins.h"
#include "projects/projects.h"
#include "projects/recent.h"
#include "usage/usage.h"
#include "projects/walk.h"
#include "config/settings.h"
#include "base/page_path.h"
#include "base/text.h"
#include "config/user_config.h"

#include <cstdio>
#include <string_view>
#include <unordered_set>

namespace brindlewick {

using Json = nlohmann::json;

void open_project(const UserFolders& app, Launcher& launcher, OpenWith way, const std::string& path, std::int64_t now,
    std::function<void(Result<Json>)> answer, std::vector<std::string> run)
{
    auto folder = path_from_page(path);
    if (!folder) {
        answer(folder.error());
        return;
    }
    // The time it was opened before, so that a program that fails late
    // gives the project its old place back.
    auto before = std::make_shared<std::optional<std::int64_t>>();
    auto say = [](const Result<std::monostate>& done) {
        if (!done)
            std::fprintf(stderr, "%s: %s\n", kProgramName, done.error().message.c_str());
    };
    launcher.launch({ way, std::move(*folder), std::move(run) }, [&app, path, now, before, say, answer = std::move(answer)](Result<std::string> started) {
        if (!started) {
            answer(started.error());
            return;
        }
        // The recent list is a convenience: failing to keep it never fails the open.
        for (const RecentEntry& entry : read_recent(app)) {
            if (entry.path == path)
                *before = entry.time;
        }
        say(record_recent(app, path, now));
        answer(started->empty() ? Json(nullptr) : Json(to_valid_utf8(*started)));
    }, [&app, path, now, before, say](const Error&) {
        // It failed after all: the open counts neither in Recent nor in the
        // use counts that the page recorded when it was told of the start.
        say(undo_recent(app, path, now, *before));
        say(forget_use(app, project_use_key(path), now));
    });
}

std::vector<std::string> project_roots(const UserFolders& app, const std::optional<std::string>& stored, const ProjectsConfig& config)
{
    std::vector<std::string> roots;
    if (stored && !stored->empty())
        roots.push_back(*stored);
    auto home = app.environment("HOME");
    for (const std::string& root : config.roots) {
        if (root.starts_with('~')) {
            if (!home || home->empty() || home->front() != '/')
                continue;
            roots.push_back(*home + root.substr(1));
        } else {
            roots.push_back(root);
        }
    }
    return roots;
}

Json projects_area(const UserFolders& app, ConfigErrorReport* error_report, LineReport* note_report, Worker* pool)
{
    std::optional<std::string> stored = read_settings(app).projects_root;
    LoadedConfig config = read_user_config(app);
    if (error_report)
        error_report->report(config);
    ProjectListing listing = walk_projects(project_roots(app, stored, config.config.projects), config.config.projects.depth, {}, system_clock(), pool);

    Json projects = Json::array();
    std::unordered_set<std::string> paths;
    paths.reserve(listing.projects.size());
    for (const Project& project : listing.projects) {
        std::string path = path_for_page(project.path);
        paths.insert(path);
        Json item = { { "name", project.name }, { "path", std::move(path) } };
        if (project.relative != project.name)
            item["relative"] = project.relative;
        if (project.branch)
            item["branch"] = *project.branch;
        projects.push_back(std::move(item));
    }
    // Only paths that are projects now: the page finds each among the projects.
    Json recent = Json::array();
    for (auto& entry : read_recent(app)) {
        if (paths.contains(entry.path))
            recent.push_back(std::move(entry.path));
    }
    Json pinned = Json::array();
    for (auto& path : read_pins(app)) {
        if (paths.contains(path))
            pinned.push_back(std::move(path));
    }
    std::vector<std::string> notes = walk_notes(listing);
    if (note_report)
        note_report->report(notes);
    Json note = nullptr;
    if (!notes.empty()) {
        std::string text = notes.front();
        for (std::size_t i = 1; i < notes.size(); ++i)
            text += ". " + notes[i];
        note = std::move(text);
    }
    // An error names the file, whose path comes from the environment.
    Json config_errors = Json::array();
    for (const auto& error : config.errors)
        config_errors.push_back(to_valid_utf8(error));
    bool root_exists = stored && !stored->empty() && folder_exists(*stored);
    return Json {
        { "root", stored ? Json(*stored) : Json(nullptr) },
        { "root_exists", root_exists },
        { "projects", std::move(projects) },
        { "recent", std::move(recent) },
        { "pinned", std::move(pinned) },
        { "note", std::move(note) },
        { "config_errors", std::move(config_errors) },
    };
}
}
