#include "projects/walk.h"

#include "base/text.h"
#include "projects/git_branch.h"
#include "projects/projects.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <numeric>
#include <set>
#include <string_view>
#include <sys/stat.h>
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
    std::string relative; // as on disk: not bound to UTF-8
    std::optional<std::string> branch;
    std::size_t found_at = 0;
    std::size_t folders = 0;
};

using Identity = std::pair<dev_t, ino_t>;

// What the walks of all roots spend together. Each root's walk publishes what
// it has counted so far; a root's room is the limits less what the roots
// before it have counted. That only shrinks while they go on, so a root
// stopped for want of room would have been cut there by one walk after the
// other too, and walk_projects cuts the listing exactly where that one would.
class SharedBudget {
public:
    SharedBudget(std::size_t roots, const WalkLimits& limits, const Clock& clock, const Worker* pool)
        : m_folders(roots)
        , m_found(roots)
        , m_limits(limits)
        , m_clock(clock)
        , m_pool(pool)
        , m_deadline(clock() + limits.time)
    {
    }

    struct Room {
        std::size_t folders = 0;
        std::size_t projects = 0;
    };

    // The room `root` has, or nothing once the roots before it have spent it all.
    std::optional<Room> room_for(std::size_t root) const
    {
        std::size_t folders = 0;
        std::size_t found = 0;
        for (std::size_t i = 0; i < root; ++i) {
            folders += m_folders[i].load(std::memory_order_relaxed);
            found += m_found[i].load(std::memory_order_relaxed);
        }
        if (folders > m_limits.folders || found >= m_limits.projects)
            return std::nullopt;
        return Room { m_limits.folders - folders, m_limits.projects - found };
    }

    void publish(std::size_t root, std::size_t folders, std::size_t found)
    {
        m_folders[root].store(folders, std::memory_order_relaxed);
        m_found[root].store(found, std::memory_order_relaxed);
    }

    // Whether the walks must stop: the time is up, or the worker they run
    // on is going. Once they must, they must for every root.
    bool must_stop()
    {
        if (stopped_by() != WalkCut::None)
            return true;
        WalkCut reason = m_clock() >= m_deadline ? WalkCut::Time : m_pool && m_pool->stopping() ? WalkCut::Stopped : WalkCut::None;
        if (reason == WalkCut::None)
            return false;
        WalkCut none = WalkCut::None;
        m_stopped_by.compare_exchange_strong(none, reason, std::memory_order_relaxed);
        return true;
    }

    // Why the walks stopped wherever they were, if they did.
    WalkCut stopped_by() const { return m_stopped_by.load(std::memory_order_relaxed); }

private:
    std::vector<std::atomic<std::size_t>> m_folders;
    std::vector<std::atomic<std::size_t>> m_found;
    const WalkLimits& m_limits;
    const Clock& m_clock;
    const Worker* m_pool;
    std::chrono::steady_clock::time_point m_deadline;
    std::atomic<WalkCut> m_stopped_by { WalkCut::None };
};

// How many folders a walk counts between two looks at what the other roots spent.
constexpr std::size_t kBudgetStride = 64;

// Walks one root deeper than one level. Each folder is entered through the
// descriptor of its parent, so that a path is never resolved twice and a
// folder renamed during the walk cannot send it elsewhere.
class DeepWalk {
public:
    // `roots` holds the folders of every root: another root met on the way
    // is listed, as any folder, but left to its own walk.
    DeepWalk(int depth, SharedBudget& budget, std::size_t root, SharedBudget::Room room, const std::set<Identity>& roots)
        : m_depth(depth)
        , m_budget(budget)
        , m_root(root)
        , m_room(room)
        , m_roots(roots)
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
            if (!count_folder()) {
                m_cut = true;
                break;
            }
            // Entered once: a second way to the same folder (a link to it, or
            // a link back up, which would loop) ends here.
            if (!m_seen.insert(*identity).second)
                continue;
            visit(fd, entry->d_name, prefix, level, m_roots.contains(*identity) ? Descend::no : Descend::yes);
        }
        ::closedir(folder);
    }

    std::vector<Found> take()
    {
        m_budget.publish(m_root, m_folders, m_found.size());
        return std::move(m_found);
    }
    std::size_t folders() const { return m_folders; }

private:
    // Counts one more folder; false when the walk must stop before it.
    bool count_folder()
    {
        ++m_folders;
        if (m_budget.must_stop())
            return false;
        if (m_folders % kBudgetStride == 0)
            refresh_room();
        return m_folders <= m_room.folders;
    }

    void refresh_room()
    {
        m_budget.publish(m_root, m_folders, m_found.size());
        m_room = m_budget.room_for(m_root).value_or(SharedBudget::Room {});
    }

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

    enum class Descend { no, yes };

    void visit(int parent, const char* name, const std::string& prefix, int level, Descend descend)
    {
        std::string relative = prefix + name;
        if (GitHead head = read_git_head_at(parent, name); head.repository) {
            m_found.push_back({ std::move(relative), std::move(head.branch), m_found.size(), m_folders });
            refresh_room();
            if (m_found.size() >= m_room.projects)
                m_cut = true;
            return;
        }
        if (level >= m_depth || descend == Descend::no)
            return;
        int child = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (child < 0)
            return;
        relative += '/';
        walk(child, relative, level + 1);
    }

    int m_depth;
    SharedBudget& m_budget;
    std::size_t m_root;
    SharedBudget::Room m_room;
    const std::set<Identity>& m_roots;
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
    // Opened at the first path that needs it: paths of Latin letters, as
    // nearly all are, lower without ICU.
    CaseMap map;
    std::vector<std::string> keys;
    keys.reserve(found.size());
    for (const auto& item : found) {
        std::string key;
        if (!append_lower_latin1(item.relative, key)) {
            if (!map)
                map = open_root_case_map();
            append_lower(map.get(), to_valid_utf8(item.relative), key);
        }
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
std::vector<Found> list_shallow(const std::string& root, Worker* pool)
{
    auto names = list_projects_in(root, FolderNames::AsOnDisk, pool);
    auto branches = read_git_branches(root, names, pool);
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

// A root as the walk knows it: its spelling, which names its projects, and
// the folder it names.
struct Root {
    std::string spelling;
    Identity folder;
};

// Why `stat` of a root failed with `error`, in the words a person is shown.
std::string unlisted_reason(int error)
{
    switch (error) {
    case ENOENT:
        return "no such folder";
    case ENOTDIR:
        return "not a folder";
    case ELOOP:
        return "a loop of symbolic links";
    default:
        return std::strerror(error);
    }
}

// The roots that can be listed, each folder once, in their order. A root
// that names no folder lists nothing and goes to `unlisted`, once for each
// spelling.
std::vector<Root> distinct_roots(const std::vector<std::string>& roots, std::vector<UnlistedRoot>& unlisted)
{
    std::vector<Root> distinct;
    std::set<Identity> folders;
    std::unordered_set<std::string> spellings;
    for (const std::string& root : roots) {
        if (root.empty() || root.find('\0') != std::string::npos)
            continue;
        struct stat status {};
        int error = ::stat(root.c_str(), &status) != 0 ? errno : S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
        if (error != 0) {
            if (spellings.insert(root).second)
                unlisted.push_back({ root, unlisted_reason(error) });
            continue;
        }
        Identity folder { status.st_dev, status.st_ino };
        if (folders.insert(folder).second)
            distinct.push_back({ root, folder });
    }
    return distinct;
}

// The root alone, within what the roots before it have left of the budget;
// walk_projects then cuts it to what they left in the end.
RootListing list_root(const Root& root, std::size_t index, int depth, SharedBudget& budget, const std::set<Identity>& folders, Worker* pool)
{
    auto room = budget.room_for(index);
    if (!room || budget.must_stop())
        return {};
    // A shallow listing comes sorted already.
    if (depth <= 1) {
        RootListing listing { list_shallow(root.spelling, pool) };
        for (std::size_t i = 0; i < listing.found.size(); ++i)
            listing.found[i].found_at = i;
        budget.publish(index, 0, listing.found.size());
        return listing;
    }
    int fd = ::open(root.spelling.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    DeepWalk walk(depth, budget, index, *room, folders);
    walk.walk(fd, "", 1);
    RootListing listing { walk.take(), walk.folders() };
    sort_by_relative(listing.found);
    return listing;
}

// Roots walked at once at the most. A walk spends most of its time in the
// system, one small read after another, so the roots go side by side.
constexpr std::size_t kWalkThreads = kWorkerThreads;

}

ProjectListing walk_projects(const std::vector<std::string>& roots, int depth, WalkLimits limits, const Clock& clock, Worker* pool)
{
    ProjectListing listing;
    std::vector<Root> unique = distinct_roots(roots, listing.unlisted);
    std::set<Identity> folders;
    for (const Root& root : unique)
        folders.insert(root.folder);

    SharedBudget budget(unique.size(), limits, clock, pool);
    std::vector<RootListing> listings(unique.size());
    // A shallow root is one read of a folder, whose branches are shared out
    // in their turn; deeper roots are shared out whole.
    share_parts(pool, unique.size(), depth > 1 ? kWalkThreads - 1 : 0, [&](std::size_t i) {
        listings[i] = list_root(unique[i], i, depth, budget, folders, pool);
    });

    // Each root keeps what the roots before it left of the limits: the
    // projects it found first and the folders it counted first, as if the
    // roots had been walked one after the other.
    std::size_t counted = 0;
    for (std::size_t i = 0; i < unique.size() && listing.cut == WalkCut::None; ++i) {
        const std::string& root = unique[i].spelling;
        std::string base = root.back() == '/' ? root : root + "/";
        std::size_t room = limits.projects - listing.projects.size();
        std::size_t folder_room = limits.folders - std::min(counted, limits.folders);
        for (auto& item : listings[i].found) {
            if (item.found_at >= room || item.folders > folder_room) {
                if (listing.cut == WalkCut::None)
                    listing.cut = item.found_at >= room ? WalkCut::Projects : WalkCut::Folders;
                continue;
            }
            // A folder's name and a HEAD file are not bound to UTF-8; what
            // is shown must be, while the path keeps the bytes.
            std::optional<std::string> branch;
            if (item.branch)
                branch = to_valid_utf8(*item.branch);
            listing.projects.push_back({ to_valid_utf8(last_component(item.relative)), to_valid_utf8(item.relative), base + item.relative, std::move(branch) });
        }
        counted += listings[i].folders;
        // A walk stops once it has found as many projects as the limit allows.
        if (listing.cut == WalkCut::None && depth > 1 && listing.projects.size() >= limits.projects)
            listing.cut = WalkCut::Projects;
        if (listing.cut == WalkCut::None && listings[i].folders > folder_room)
            listing.cut = WalkCut::Folders;
    }
    // Out of time, or with the worker going, the walks stopped wherever they were.
    if (listing.cut == WalkCut::None)
        listing.cut = budget.stopped_by();
    return listing;
}

std::vector<std::string> walk_notes(const ProjectListing& listing, const WalkLimits& limits)
{
    std::vector<std::string> notes;
    for (const auto& root : listing.unlisted)
        notes.push_back(to_valid_utf8(root.root) + " cannot be listed: " + root.reason);
    auto stopped_after = [&listing](const std::string& spent) {
        std::size_t count = listing.projects.size();
        return "The listing stopped after " + spent + ", with " + (count == 0 ? std::string("no project") : std::to_string(count) + (count == 1 ? " project" : " projects")) + " found";
    };
    std::string cut;
    switch (listing.cut) {
    case WalkCut::None:
    case WalkCut::Stopped:
        return notes;
    case WalkCut::Projects:
        cut = "Only the first " + std::to_string(limits.projects) + " projects are listed";
        break;
    case WalkCut::Folders:
        cut = stopped_after(std::to_string(limits.folders) + " folders");
        break;
    case WalkCut::Time: {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limits.time).count();
        cut = stopped_after(ms % 1000 == 0 ? std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds") : std::to_string(ms) + " ms");
        break;
    }
    }
    notes.push_back(cut + "; set a smaller depth or fewer folders in config.toml");
    return notes;
}

}
