#pragma once

#include "base/worker.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewick {

// The branch that a HEAD file names: "ref: refs/heads/NAME" gives NAME, a
// detached HEAD (a full object hash) its first 7 characters. Anything else
// gives nothing.
std::optional<std::string> branch_from_head(std::string_view head);

// The current branch of the git repository in `folder`, read from .git/HEAD
// or, when .git is a file ("gitdir: PATH", as in worktrees and submodules),
// from PATH/HEAD. No git process is started and no other file is read; a
// folder that is no repository, or anything unreadable or odd, gives nothing.
std::optional<std::string> read_git_branch(const std::string& folder);

// Whether the folder `name` inside the open folder `folder_fd` holds `.git`
// (a folder or a file), and its branch as read_git_branch reads it.
struct GitHead {
    bool repository = false;
    std::optional<std::string> branch;
};
GitHead read_git_head_at(int folder_fd, const std::string& name);

// The branches of the projects `names` inside `root`, in the same order,
// reading relative to one open handle of `root`; a long list is read in
// parts, shared out with the free threads of `pool` (see share_parts).
std::vector<std::optional<std::string>> read_git_branches(const std::string& root, const std::vector<std::string>& names, Worker* pool = nullptr);

}
