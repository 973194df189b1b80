#pragma once

#include "base/clock.h"
#include "base/worker.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace brindlewick {

// One project folder as the popup shows it: found below one of the projects
// folders (its root), it is known by its full path; its name and its path
// below the root are what the row shows.
struct Project {
    std::string name;     // the folder's own name, as UTF-8
    std::string relative; // its path below its root ("github.com/owner/repo"), as UTF-8; the name at depth 1
    std::string path;     // the root, "/", and the relative path, its bytes as on disk
    std::optional<std::string> branch;

    bool operator==(const Project&) const = default;
};

// A listing stops at this many projects, so that a wrongly chosen folder
// (the home folder at depth 4) answers soon and the page stays quick.
inline constexpr std::size_t kMaxListedProjects = 20'000;

// A walk deeper than one level looks at no more folders than this, which
// bounds a tree of folders without any repository as well.
inline constexpr std::size_t kMaxWalkedFolders = 200'000;

// All roots together are walked for no longer than this: ten thousand roots,
// or one slow network mount, must not hold a listing for minutes.
inline constexpr std::chrono::milliseconds kMaxWalkTime { 2000 };

// What one listing may spend, all its roots together.
struct WalkLimits {
    std::size_t projects = kMaxListedProjects;
    std::size_t folders = kMaxWalkedFolders;
    std::chrono::steady_clock::duration time = kMaxWalkTime;
};

// Which of the limits cut a listing short, if any.
enum class WalkCut {
    None,
    Projects,
    Folders,
    Time,
    // The worker it ran on is going: the listing is for no one.
    Stopped,
};

// A root that names no folder the walk could list, and why: "no such
// folder", "not a folder", "a loop of symbolic links", or the system's reason.
struct UnlistedRoot {
    std::string root;
    std::string reason;

    bool operator==(const UnlistedRoot&) const = default;
};

struct ProjectListing {
    std::vector<Project> projects;
    WalkCut cut = WalkCut::None;
    // Each root that gave nothing because it could not be listed, once.
    std::vector<UnlistedRoot> unlisted;
};

// The projects of `roots`, root after root, each root's projects sorted by
// their relative path without regard to case. A root counts once however it
// is spelled (`/usr`, `/usr/.`, a link to it): the first spelling names its
// projects. A root inside another root is walked as a root of its own, and
// the outer root's walk lists it but does not go into it, so no folder is
// walked twice. The limits hold for all roots together, and a listing cut
// by them is the one that walking the roots one after the other would give;
// running out of `clock` time cuts it wherever the walks are.
//
// At depth 1 a root's projects are its visible sub-folders, exactly as
// list_projects_in finds them. Deeper, a folder holding `.git` (a folder or
// a file) is a project and is not descended into; any other folder is
// descended into while the depth allows, and is no project itself. Hidden
// folders and node_modules are skipped. A link to a folder is followed, but
// no folder is entered twice, so a link back up ends there instead of
// looping. Branches are read as read_git_branch does.
//
// The roots are shared out with the free threads of `pool` (see
// share_parts), and the walk stops where it is once `pool` is stopping;
// without one the calling thread walks them all.
ProjectListing walk_projects(const std::vector<std::string>& roots, int depth, WalkLimits = {}, const Clock& clock = system_clock(), Worker* pool = nullptr);

// What a person is told about `listing`, one line each: every root that could
// not be listed, and the limit that cut the listing, named with its figure,
// `limits` being the ones it was walked with.
std::vector<std::string> walk_notes(const ProjectListing& listing, const WalkLimits& limits = {});

}
