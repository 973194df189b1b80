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

#include <cstdint>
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

namespace {

void append_answer_string_or_null(std::string& out, const std::optional<std::string>& text)
{
    if (text)
        append_answer_string(out, *text);
    else
        out += "null";
}

// The version of a list of projects as its JSON text: the same text, the
// same version. FNV-1a, 64 bits, in hexadecimal.
std::string projects_version(std::string_view projects)
{
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (unsigned char byte : projects) {
        hash ^= byte;
        hash *= 0x100000001b3u;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}

std::string projects_area(const UserFolders& app, ConfigErrorReport* error_report, LineReport* note_report, Worker* pool, std::string_view known)
{
    std::optional<std::string> stored = read_settings(app).projects_root;
    LoadedConfig config = read_user_config(app);
    if (error_report)
        error_report->report(config);
    ProjectListing listing = walk_projects(project_roots(app, stored, config.config.projects), config.config.projects.depth, {}, system_clock(), pool);

    // Written as text directly, here on the worker: the answer of thousands
    // of projects is given on the main thread, which then only hands the
    // text to WebKit.
    std::string projects;
    projects.reserve(64 + listing.projects.size() * 96);
    projects += '[';
    std::unordered_set<std::string> paths;
    paths.reserve(listing.projects.size());
    for (const Project& project : listing.projects) {
        if (projects.size() > 1)
            projects += ',';
        std::string path = path_for_page(project.path);
        projects += "{\"name\":";
        append_answer_string(projects, project.name);
        projects += ",\"path\":";
        append_answer_string(projects, path);
        if (project.relative != project.name) {
            projects += ",\"relative\":";
            append_answer_string(projects, project.relative);
        }
        if (project.branch) {
            projects += ",\"branch\":";
            append_answer_string(projects, *project.branch);
        }
        projects += '}';
        paths.insert(std::move(path));
    }
    projects += ']';
    // Only paths that are projects now: the page finds each among the projects.
    std::vector<std::string> recent;
    for (auto& entry : read_recent(app)) {
        if (paths.contains(entry.path))
            recent.push_back(std::move(entry.path));
    }
    std::vector<std::string> pinned;
    for (auto& path : read_pins(app)) {
        if (paths.contains(path))
            pinned.push_back(std::move(path));
    }
    std::vector<std::string> notes = walk_notes(listing);
    if (note_report)
        note_report->report(notes);
    std::optional<std::string> note;
    if (!notes.empty()) {
        note = notes.front();
        for (std::size_t i = 1; i < notes.size(); ++i)
            *note += ". " + notes[i];
    }
    bool root_exists = stored && !stored->empty() && folder_exists(*stored);

    std::string out;
    out.reserve(projects.size() + 256);
    out += "{\"root\":";
    append_answer_string_or_null(out, stored);
    out += root_exists ? ",\"root_exists\":true" : ",\"root_exists\":false";
    std::string version = projects_version(projects);
    out += ",\"projects_version\":\"" + version + '"';
    // The page already holds this list: it is not sent again.
    if (known != version) {
        out += ",\"projects\":";
        out += projects;
    }
    out += ",\"recent\":";
    append_answer_list(out, recent);
    out += ",\"pinned\":";
    append_answer_list(out, pinned);
    out += ",\"note\":";
    append_answer_string_or_null(out, note);
    // An error names the file, whose path comes from the environment.
    out += ",\"config_errors\":";
    append_answer_list(out, config.errors);
    out += '}';
    return out;
}
}
