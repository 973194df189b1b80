#include "projects/walk.h"

#include "base/text.h"
#include "projects/git_branch.h"
#include "projects/projects.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <numeric>
#include <set>
#include <string_view>
#include <system_error>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace brindlewick {

namespace {

// A repository found by the walk: where it lies below its root, its branch,
// how many were found before it, and how many folders the walk had counted
// when it came to it. The last two let the roots be walked side by side and
// still be cut where one walk after the other would have cut them.
struct Found {
    std::string relative;
    std::optional<std::string> branch;
    std::size_t found_at = 0;
    std::size_t folders = 0;
};

// Walks one root deeper than one level. Each folder is entered through the
// descriptor of its parent, so that a path is never resolved twice and a
// folder renamed during the walk cannot send it elsewhere.
class DeepWalk {
public:
    DeepWalk(int depth, const WalkLimits& limits)
        : m_depth(depth)
        , m_limits(limits)
    {
    }

    // Walks the open folder `fd` (and closes it) at `level` (1 for the root's
    // own entries); `prefix` is its relative path with a trailing slash.
    void walk(int fd, const std::string& prefix, int level)
    {
        DIR* folder = ::fdopendir(fd);
        if (!folder) {
            ::close(fd);
            return;
        }
        struct stat own {};
        if (::fstat(fd, &own) != 0) {
            ::closedir(folder);
            return;
        }
        // The root itself counts as entered, so that a link back to it ends there.
        if (level == 1)
            m_seen.insert({ own.st_dev, own.st_ino });
        dev_t device = own.st_dev;
        while (!m_cut) {
            const dirent* entry = ::readdir(folder);
            if (!entry)
                break;
            std::string_view name = entry->d_name;
            if (name.front() == '.' || name == "node_modules")
                continue;
            auto identity = folder_identity(fd, *entry, device);
            if (!identity)
                continue;
            if (++m_folders > m_limits.folders) {
                m_cut = true;
                break;
            }
            // Entered once: a second way to the same folder (a link to it, or
            // a link back up, which would loop) ends here.
            if (!m_seen.insert(*identity).second)
                continue;
            visit(fd, entry->d_name, prefix, level);
        }
        ::closedir(folder);
    }

    std::vector<Found> take() { return std::move(m_found); }
    bool cut() const { return m_cut; }
    std::size_t folders() const { return m_folders; }

private:
    using Identity = std::pair<dev_t, ino_t>;

    // The device and inode of the folder that `entry` names (through a link
    // too), or nothing when it is no folder.
    static std::optional<Identity> folder_identity(int fd, const dirent& entry, dev_t device)
    {
        if (entry.d_type == DT_DIR)
            return Identity { device, entry.d_ino };
        if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
            return std::nullopt;
        // A link is followed to what it names; an entry of unknown type is
        // looked at the same way.
        struct stat status {};
        if (::fstatat(fd, entry.d_name, &status, 0) != 0 || !S_ISDIR(status.st_mode))
            return std::nullopt;
        return Identity { status.st_dev, status.st_ino };
    }

    void visit(int parent, const char* name, const std::string& prefix, int level)
    {
        std::string relative = prefix;
        append_valid_utf8(name, relative);
        if (GitHead head = read_git_head_at(parent, name); head.repository) {
            m_found.push_back({ std::move(relative), std::move(head.branch), m_found.size(), m_folders });
            if (m_found.size() >= m_limits.projects)
                m_cut = true;
            return;
        }
        if (level >= m_depth)
            return;
        int child = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (child < 0)
            return;
        relative += '/';
        walk(child, relative, level + 1);
    }

    int m_depth;
    const WalkLimits& m_limits;
    std::size_t m_folders = 0;
    std::set<Identity> m_seen;
    std::vector<Found> m_found;
    bool m_cut = false;
};

// The name after the last slash.
std::string last_component(const std::string& relative)
{
    auto slash = relative.rfind('/');
    return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

// Sorts `found` by relative path without regard to case; equal keys keep
// the order they were found in.
void sort_by_relative(std::vector<Found>& found)
{
    CaseMap map = open_root_case_map();
    std::vector<std::string> keys;
    keys.reserve(found.size());
    for (const auto& item : found) {
        std::string key;
        append_lower(map.get(), item.relative, key);
        keys.push_back(std::move(key));
    }
    std::vector<std::size_t> order(found.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<Found> sorted;
    sorted.reserve(found.size());
    for (std::size_t index : order)
        sorted.push_back(std::move(found[index]));
    found = std::move(sorted);
}

// The projects of one root at depth 1: its visible sub-folders.
std::vector<Found> list_shallow(const std::string& root)
{
    auto names = list_projects_in(root);
    auto branches = read_git_branches(root, names);
    std::vector<Found> found;
    found.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        found.push_back({ std::move(names[i]), std::move(branches[i]) });
    return found;
}

// One root's projects, sorted, and how many folders its walk counted.
struct RootListing {
    std::vector<Found> found;
    std::size_t folders = 0;
};

// The root alone, within the limits as a whole; walk_projects then cuts it
// to what the roots before it left.
RootListing list_root(const std::string& root, int depth, const WalkLimits& limits)
{
    // A shallow listing comes sorted already.
    if (depth <= 1) {
        RootListing listing { list_shallow(root) };
        for (std::size_t i = 0; i < listing.found.size(); ++i)
            listing.found[i].found_at = i;
        return listing;
    }
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    DeepWalk walk(depth, limits);
    walk.walk(fd, "", 1);
    RootListing listing { walk.take(), walk.folders() };
    sort_by_relative(listing.found);
    return listing;
}

// Roots walked at once at the most. A walk spends most of its time in the
// system, one small read after another, so the roots go side by side.
constexpr std::size_t kWalkThreads = 4;

}

ProjectListing walk_projects(const std::vector<std::string>& roots, int depth, WalkLimits limits)
{
    std::vector<std::string> unique;
    std::unordered_set<std::string> listed_roots;
    for (const std::string& root : roots) {
        if (!root.empty() && root.find('\0') == std::string::npos && listed_roots.insert(root).second)
            unique.push_back(root);
    }

    std::vector<RootListing> listings(unique.size());
    std::atomic<std::size_t> next { 0 };
    auto work = [&] {
        for (std::size_t i; (i = next++) < unique.size();)
            listings[i] = list_root(unique[i], depth, limits);
    };
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; depth > 1 && i < std::min(unique.size(), kWalkThreads); ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (auto& helper : helpers)
        helper.join();

    // Each root keeps what the roots before it left of the limits: the
    // projects it found first and the folders it counted first, as if the
    // roots had been walked one after the other.
    ProjectListing listing;
    std::size_t folders = 0;
    for (std::size_t i = 0; i < unique.size() && !listing.cut; ++i) {
        const std::string& root = unique[i];
        std::string base = root.back() == '/' ? root : root + "/";
        std::size_t room = limits.projects - listing.projects.size();
        std::size_t folder_room = limits.folders - std::min(folders, limits.folders);
        for (auto& item : listings[i].found) {
            if (item.found_at >= room || item.folders > folder_room) {
                listing.cut = true;
                continue;
            }
            std::string name = last_component(item.relative);
            // A HEAD file is not bound to UTF-8; the page's answer must be.
            std::optional<std::string> branch;
            if (item.branch)
                branch = to_valid_utf8(*item.branch);
            listing.projects.push_back({ std::move(name), item.relative, base + item.relative, std::move(branch) });
        }
        folders += listings[i].folders;
        // A walk stops once it has found as many projects as the limit allows.
        bool full = depth > 1 && listing.projects.size() >= limits.projects;
        listing.cut = listing.cut || full || listings[i].folders > folder_room;
    }
    return listing;
}

}
