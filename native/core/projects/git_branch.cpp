#include "projects/git_branch.h"

#include "base/files.h"
#include "base/owned_fd.h"
#include "base/text.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlewick {

namespace {

// A HEAD or .git file is one short line; anything longer is not one.
constexpr std::size_t kMaxHeadBytes = 1024;
constexpr std::size_t kShortHashLength = 7;

// A long list of branches is read in parts of this many, which the worker's
// free threads take as they come free: small enough that a helper that
// comes late still finds some, large enough that handing one out costs
// little beside reading it.
constexpr std::size_t kBranchesPerPart = 256;
constexpr std::size_t kBranchHelpers = kWorkerThreads - 1;

// A HEAD or .git file, read from the folder `directory`; nothing when it
// cannot be read or is longer than one short line. `open_error` is the
// reason it could not be opened, or 0.
std::optional<std::string> read_head_file(int directory, const char* path, int* open_error = nullptr)
{
    auto file = read_file(path, kMaxHeadBytes, directory);
    if (open_error)
        *open_error = file.status == ReadStatus::Missing || file.status == ReadStatus::Unreadable ? file.error : 0;
    if (!file)
        return std::nullopt;
    return std::move(file.bytes);
}

bool is_hex(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A branch name shown on the page: no control characters and no spaces,
// which git never puts in one.
bool is_plausible_branch(std::string_view name)
{
    return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
}

// The branch of the repository `name` in `root`. `head_error` is why
// .git/HEAD could not be opened, or 0; ENOTDIR means .git is a file.
std::optional<std::string> branch_in(int root, const std::string& name, int* head_error = nullptr)
{
    std::string path = name + "/.git/HEAD";
    int open_error = 0;
    auto head = read_head_file(root, path.c_str(), &open_error);
    if (head_error)
        *head_error = open_error;
    if (head)
        return branch_from_head(*head);
    if (open_error != ENOTDIR)
        return std::nullopt;

    // .git is a file that points at the repository's own folder.
    path.resize(name.size() + 5);
    auto link = read_head_file(root, path.c_str());
    if (!link)
        return std::nullopt;
    std::string_view text = trim_end(*link);
    constexpr std::string_view kGitdir = "gitdir: ";
    if (!text.starts_with(kGitdir))
        return std::nullopt;
    text.remove_prefix(kGitdir.size());
    if (text.empty() || text.find('\0') != std::string_view::npos || text.find('\n') != std::string_view::npos)
        return std::nullopt;
    std::string head_path = text.front() == '/' ? std::string(text) : name + "/" + std::string(text);
    head_path += "/HEAD";
    auto linked_head = read_head_file(root, head_path.c_str());
    if (!linked_head)
        return std::nullopt;
    return branch_from_head(*linked_head);
}

}

std::optional<std::string> branch_from_head(std::string_view head)
{
    head = trim_end(head);
    constexpr std::string_view kBranchRef = "ref: refs/heads/";
    if (head.starts_with(kBranchRef)) {
        head.remove_prefix(kBranchRef.size());
        if (!is_plausible_branch(head))
            return std::nullopt;
        return std::string(head);
    }
    // SHA-1 and SHA-256 repositories.
    if ((head.size() == 40 || head.size() == 64) && is_hex(head))
        return std::string(head.substr(0, kShortHashLength));
    return std::nullopt;
}

std::optional<std::string> read_git_branch(const std::string& folder)
{
    if (folder.empty() || folder.find('\0') != std::string::npos)
        return std::nullopt;
    return branch_in(AT_FDCWD, folder);
}

GitHead read_git_head_at(int folder_fd, const std::string& name)
{
    if (name.empty() || name.find('\0') != std::string::npos)
        return {};
    // Most folders asked about are repositories: opening .git/HEAD at once
    // answers both questions with one call.
    int head_error = 0;
    auto branch = branch_in(folder_fd, name, &head_error);
    if (head_error == 0 || head_error == ENOTDIR)
        return { true, std::move(branch) };
    std::string git = name + "/.git";
    struct stat status {};
    return { ::fstatat(folder_fd, git.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0, std::nullopt };
}

std::vector<std::optional<std::string>> read_git_branches(const std::string& root, const std::vector<std::string>& names, Worker* pool)
{
    std::vector<std::optional<std::string>> branches(names.size());
    if (root.find('\0') != std::string::npos)
        return branches;
    OwnedFd directory(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid())
        return branches;
    // Each branch costs a few small system calls and almost nothing else, so
    // a long list is read in parts side by side.
    std::size_t parts = (names.size() + kBranchesPerPart - 1) / kBranchesPerPart;
    share_parts(pool, parts, kBranchHelpers, [&](std::size_t part) {
        std::size_t end = std::min(names.size(), (part + 1) * kBranchesPerPart);
        for (std::size_t i = part * kBranchesPerPart; i < end; ++i) {
            if (!names[i].empty() && names[i].find('\0') == std::string::npos && names[i].find('/') == std::string::npos)
                branches[i] = branch_in(directory.get(), names[i]);
        }
    });
    return branches;
}

}
