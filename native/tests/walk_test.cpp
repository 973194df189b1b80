/*
 * Runs walk_projects over real folder trees in temporary directories and checks which projects it
 * lists, in what order, and why a listing was cut short. Most trees come from lay_out, and
 * described turns a listing into short strings for comparison. Limits and time are tested without
 * waiting by passing small WalkLimits and a Clock that counts its calls or jumps ahead. walk_notes
 * is checked apart from walking, on listings made by hand. The last tests pass in a Worker, to
 * show that a walk neither waits for busy threads nor goes on once its worker is stopping.
 */
#include "projects/walk.h"
#include "test_support.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>

using namespace brindlewick;
using namespace brindlewick::testing;

namespace {

// Lays out a tree: a name ending in "/" is a folder, "a -> b" a link at a to
// b (relative to the link's folder), anything else a file holding its line
// after "=".
void lay_out(const std::filesystem::path& base, std::initializer_list<std::string> entries)
{
    for (const std::string& entry : entries) {
        // Looked for before the other two forms, so an entry with an arrow is a link whatever its
        // target looks like.
        if (auto arrow = entry.find(" -> "); arrow != std::string::npos) {
            auto link = base / entry.substr(0, arrow);
            std::filesystem::create_directories(link.parent_path());
            // Skips the four characters of " -> " and stores the target as written. The target
            // need not exist, which is how "loop -> loop" becomes a link to itself.
            std::filesystem::create_symlink(entry.substr(arrow + 4), link);
        } else if (entry.ends_with('/')) {
            std::filesystem::create_directories(base / entry);
        } else {
            // Splits at the first "=" and leaves later ones in the content: "api/.git/HEAD=ref:
            // refs/heads/main\n" writes the ref line into api/.git/HEAD. Without any "=", substr
            // takes the whole entry as the name and the file is empty.
            auto equals = entry.find('=');
            auto file = base / entry.substr(0, equals);
            std::filesystem::create_directories(file.parent_path());
            write_file(file, equals == std::string::npos ? "" : entry.substr(equals + 1));
        }
    }
}

// "relative [branch]" for each project, in order.
std::vector<std::string> described(const ProjectListing& listing)
{
    // Keeps the order of the listing, so comparing the result checks the sorting too. A project
    // without a branch is its relative path alone.
    std::vector<std::string> lines;
    for (const auto& project : listing.projects)
        lines.push_back(project.relative + (project.branch ? " [" + *project.branch + "]" : ""));
    return lines;
}

}

TEST(WalkProjects, finds_repositories_down_to_the_depth)
{
    struct Case {
        const char* label;
        int depth;
        // The strings live as long as the array of cases they are written in. A copied Case would
        // merely point at them, so the loop takes its cases by reference.
        std::initializer_list<std::string> tree;
        std::vector<std::string> expected;
    };
    // Depth 1 lists plain folders too, even node_modules, while a greater depth wants a .git and
    // skips node_modules. In the last row names compare by their lowered letters: É becomes é
    // (U+00E9) and so follows ß (U+00DF), and Ω becomes ω (U+03C9), just after ψ (U+03C8). Without
    // lowering, É (U+00C9) and Ω (U+03A9) would each come earlier.
    const Case kCases[] = {
        { "depth 1 lists every visible sub-folder, repository or not", 1,
            { "api/.git/HEAD=ref: refs/heads/main\n", "notes/", ".hidden/", "node_modules/", "file" },
            { "api [main]", "node_modules", "notes" } },
        { "the ghq layout at depth 3", 3,
            { "github.com/ada/web/.git/HEAD=ref: refs/heads/dev\n", "github.com/ada/api/.git/HEAD=ref: refs/heads/main\n",
                "gitlab.com/bo/tool/.git/", "github.com/ada/empty/" },
            { "github.com/ada/api [main]", "github.com/ada/web [dev]", "gitlab.com/bo/tool" } },
        { "a folder deeper than the depth is not found", 2, { "a/b/c/.git/" }, {} },
        { "a repository inside a repository is not descended into", 3,
            { "mono/.git/", "mono/packages/inner/.git/", "plain/pkg/.git/" }, { "mono", "plain/pkg" } },
        { "a .git file (a worktree) makes a project, its branch read through gitdir", 2,
            { "work/feature/.git=gitdir: ../../store/wt\n", "store/wt/HEAD=ref: refs/heads/feature\n" }, { "work/feature [feature]" } },
        { "hidden folders and node_modules are skipped", 3,
            { ".cache/repo/.git/", "app/node_modules/dep/.git/", "app/src/.git/" }, { "app/src" } },
        { "a link to a folder is followed", 2, { ".store/one/.git/", "linked -> .store" }, { "linked/one" } },
        { "a link back up ends instead of looping", 4, { "a/up -> ..", "a/b/.git/", "loop -> loop" }, { "a/b" } },
        { "sorted by relative path without regard to case", 2,
            { "Zeta/x/.git/", "alpha/Y/.git/", "alpha/b/.git/" }, { "alpha/b", "alpha/Y", "Zeta/x" } },
        { "Latin letters and others lowered alike before the sort", 2,
            { "Éclair/a/.git/", "eclair/b/.git/", "zeta/c/.git/", "ßig/e/.git/", "ψi/f/.git/", "Ωmega/d/.git/" },
            { "eclair/b", "zeta/c", "ßig/e", "Éclair/a", "ψi/f", "Ωmega/d" } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        // A new folder for each case, so that one tree cannot add projects to the next.
        TempDir root;
        lay_out(root.path(), c.tree);
        EXPECT_EQ(described(walk_projects({ root.path().string() }, c.depth)), c.expected);
    }
}

TEST(WalkProjects, a_link_to_a_folder_already_walked_is_not_walked_again)
{
    TempDir root;
    // Both ways lead to the same folder: it is entered once, through the way
    // the listing came to first.
    lay_out(root.path(), { "one/repo/.git/", "two -> one" });
    // A depth of 3 would reach repo by either name, so a second entry could not be missing for
    // lack of depth.
    auto listing = walk_projects({ root.path().string() }, 3);
    ASSERT_EQ(listing.projects.size(), 1u);
    // Either name passes, since the test does not fix which of the two entries is met first.
    EXPECT_TRUE(listing.projects[0].relative == "one/repo" || listing.projects[0].relative == "two/repo") << listing.projects[0].relative;
}

TEST(WalkProjects, each_project_has_its_name_path_and_relative_path)
{
    TempDir work;
    TempDir oss;
    lay_out(work.path(), { "api/.git/", "site/" });
    lay_out(oss.path(), { "api/" });
    // Two roots with a folder of the same name: two projects. A root given
    // twice counts once.
    auto listing = walk_projects({ work.path().string(), oss.path().string(), work.path().string() + "" }, 1);
    // The api and site of the first root and the api of the second. The roots keep their given
    // order and names are sorted within a root, which is why the second api comes after site.
    ASSERT_EQ(listing.projects.size(), 3u);
    // The fields are name, relative path, full path and branch. The branch is empty because this
    // .git folder has no HEAD file.
    EXPECT_EQ(listing.projects[0], (Project { "api", "api", (work / "api").string(), std::nullopt }));
    EXPECT_EQ(listing.projects[1].path, (work / "site").string());
    EXPECT_EQ(listing.projects[2], (Project { "api", "api", (oss / "api").string(), std::nullopt }));
    EXPECT_EQ(listing.cut, WalkCut::None);

    // At depth 2 a folder needs a .git to be listed, so site drops out and api alone remains.
    auto deep = walk_projects({ work.path().string() + "/" }, 2);
    ASSERT_EQ(deep.projects.size(), 1u);
    EXPECT_EQ(deep.projects[0].path, (work / "api").string()) << "a root's trailing slash is not doubled";
}

TEST(WalkProjects, stops_at_its_limits_and_says_so)
{
    TempDir first;
    TempDir second;
    // Six repositories here and one in the second root make the 7 that the cases count against.
    for (int i = 0; i < 6; ++i)
        std::filesystem::create_directories(first / ("r" + std::to_string(i)) / ".git");
    std::filesystem::create_directories(second / "x/.git");

    struct Case {
        const char* label;
        int depth;
        WalkLimits limits;
        std::size_t expected;
        WalkCut cut;
    };
    // The limits are projects first, then folders. The roots themselves do not use up the folder
    // limit: seven sub-folders fit a limit of 7 with no cut, while a limit of 6 is spent in the
    // first root and the listing is cut before x. Reaching a limit exactly is not a cut; having
    // something left over is.
    const Case kCases[] = {
        { "within the limits", 2, { 100, 100 }, 7, WalkCut::None },
        { "the project limit at depth 1", 1, { 4, 100 }, 4, WalkCut::Projects },
        { "the project limit deeper", 2, { 4, 100 }, 4, WalkCut::Projects },
        { "the project limit in the second root", 2, { 6, 100 }, 6, WalkCut::Projects },
        { "the folder limit", 2, { 100, 3 }, 3, WalkCut::Folders },
        { "the folder limit at the second root, though the roots are walked at once", 2, { 100, 6 }, 6, WalkCut::Folders },
        { "the folder limit met exactly", 2, { 100, 7 }, 7, WalkCut::None },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        auto listing = walk_projects({ first.path().string(), second.path().string() }, c.depth, c.limits);
        EXPECT_EQ(listing.projects.size(), c.expected);
        EXPECT_EQ(listing.cut, c.cut);
    }
}

TEST(WalkProjects, roots_that_cannot_be_listed_give_nothing_and_say_why)
{
    TempDir base;
    write_file(base / "file", "x");
    // Opening a FIFO for reading normally blocks until a writer comes, so a walk that did so would
    // hang here instead of reporting the root.
    ASSERT_EQ(::mkfifo((base / "fifo").c_str(), 0600), 0);
    // Each link names the other, so resolving either one never arrives at a folder.
    std::filesystem::create_symlink("loop-b", base / "loop-a");
    std::filesystem::create_symlink("loop-a", base / "loop-b");
    std::filesystem::create_directories(base / "code/app/.git");
    auto at = [&base](const char* name) { return (base / name).string(); };
    const std::vector<UnlistedRoot> expected {
        { at("missing"), "no such folder" },
        { at("file"), "not a folder" },
        { at("fifo"), "not a folder" },
        { at("loop-a"), "a loop of symbolic links" },
        { at("file") + "/inside", "not a folder" },
    };
    // Both depths are tried because depth 1 lists plain folders and a greater one searches for
    // repositories, and a bad root must be reported alike in both.
    for (int depth : { 1, 3 }) {
        SCOPED_TRACE(depth);
        // The length 7 is given so that the string keeps its NUL and what follows it. Without it
        // the text would end at "/tmp", which is usually a real folder. The missing root stands
        // here twice and is expected once.
        auto listing = walk_projects({ at("missing"), at("file"), at("fifo"), at("loop-a"), at("file") + "/inside", at("missing"), "", std::string("/tmp\0/x", 7) }, depth);
        EXPECT_TRUE(listing.projects.empty());
        EXPECT_EQ(listing.cut, WalkCut::None);
        EXPECT_EQ(listing.unlisted, expected) << "each root once, in order; an empty root or one holding NUL is no root at all";

        // The folder app counts at both depths: at 1 as a plain sub-folder, at 3 for its .git.
        auto beside = walk_projects({ at("missing"), at("code") }, depth);
        EXPECT_EQ(beside.projects.size(), 1u) << "a root that cannot be listed takes nothing from the others";
        EXPECT_EQ(beside.unlisted, (std::vector<UnlistedRoot> { { at("missing"), "no such folder" } }));
    }
}

TEST(WalkProjects, notes_name_each_unlisted_root_and_the_limit_that_cut_the_listing)
{
    WalkLimits limits { 500, 1000, std::chrono::milliseconds(2000) };
    // The projects are blank, since the notes depend on how many there are and not on what they
    // hold.
    auto listing = [](std::size_t projects, WalkCut cut, std::vector<UnlistedRoot> unlisted = {}) {
        return ProjectListing { std::vector<Project>(projects), cut, std::move(unlisted) };
    };
    struct Case {
        const char* label;
        ProjectListing listing;
        WalkLimits limits;
        std::vector<std::string> expected;
    };
    const std::string kAdvice = "; set a smaller depth or fewer folders in config.toml";
    // The figures in a note come from the limits and the number of projects: 2000 ms reads as "2
    // seconds", 250 ms stays in milliseconds, and a count of 1 takes the singular. A byte that is
    // not valid UTF-8 in a root's name is shown as U+FFFD.
    const Case kCases[] = {
        { "nothing to say", listing(3, WalkCut::None), limits, {} },
        { "the project limit", listing(500, WalkCut::Projects), limits, { "Only the first 500 projects are listed" + kAdvice } },
        { "the folder limit before any project", listing(0, WalkCut::Folders), limits, { "The listing stopped after 1000 folders, with no project found" + kAdvice } },
        { "the folder limit after one project", listing(1, WalkCut::Folders), limits, { "The listing stopped after 1000 folders, with 1 project found" + kAdvice } },
        { "the time limit", listing(42, WalkCut::Time), limits, { "The listing stopped after 2 seconds, with 42 projects found" + kAdvice } },
        { "a time limit below a second", listing(42, WalkCut::Time), { 500, 1000, std::chrono::milliseconds(250) },
            { "The listing stopped after 250 ms, with 42 projects found" + kAdvice } },
        { "unlisted roots first, the limit last", listing(500, WalkCut::Projects, { { "/srv/code", "no such folder" }, { "/home/me/q", "not a folder" } }), limits,
            { "/srv/code cannot be listed: no such folder", "/home/me/q cannot be listed: not a folder", "Only the first 500 projects are listed" + kAdvice } },
        { "a root's name that is not UTF-8", listing(0, WalkCut::None, { { "/srv/\xff", "no such folder" } }), limits, { "/srv/\uFFFD cannot be listed: no such folder" } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(walk_notes(c.listing, c.limits), c.expected);
    }
}

TEST(WalkProjects, a_folder_given_as_several_roots_is_walked_once)
{
    TempDir base;
    lay_out(base.path(), { "code/api/.git/", "code/tools/cli/.git/", "code/tools/lib/.git/", "code/site/", "alias -> code" });
    std::string code = (base / "code").string();

    struct Case {
        const char* label;
        std::vector<std::string> roots;
        std::vector<std::string> expected;
    };
    // A path keeps the spelling of the root it was found under, so the root "code/." gives
    // "code/./api" even though the five spellings are one folder. With nested roots each project
    // belongs to the inner one, so swapping the roots changes the order but not the set. The
    // folder site has no .git and is absent at depth 3.
    const Case kCases[] = {
        { "spellings of one folder count once, under the first", { code + "/.", code, code + "/./.", (base / "alias").string(), code + "/tools/.." },
            { code + "/./api", code + "/./tools/cli", code + "/./tools/lib" } },
        { "a root inside another is listed by its own walk, not again by the outer one", { code, code + "/tools" },
            { code + "/api", code + "/tools/cli", code + "/tools/lib" } },
        { "the inner root first", { code + "/tools", code },
            { code + "/tools/cli", code + "/tools/lib", code + "/api" } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        auto listing = walk_projects(c.roots, 3);
        // Compares full paths, because relative ones would hide which spelling of the root was
        // used.
        std::vector<std::string> paths;
        for (const auto& project : listing.projects)
            paths.push_back(project.path);
        EXPECT_EQ(paths, c.expected);
        EXPECT_EQ(listing.cut, WalkCut::None);
    }
}

TEST(WalkProjects, a_root_inside_another_that_is_a_repository_is_still_listed)
{
    TempDir base;
    lay_out(base.path(), { "code/app/.git/HEAD=ref: refs/heads/main\n", "code/app/vendor/dep/.git/" });
    // The walk of code lists app and goes no deeper, as app is a repository. vendor/dep is found
    // just because app is a root too, and its relative path starts from there.
    auto listing = walk_projects({ (base / "code").string(), (base / "code/app").string() }, 3);
    EXPECT_EQ(described(listing), (std::vector<std::string> { "app [main]", "vendor/dep" }));
}

TEST(WalkProjects, the_budget_holds_for_all_roots_together)
{
    TempDir base;
    std::vector<std::string> roots;
    // Forty roots of ten folders are 400 to look at, against a budget of 50. None has a .git, so
    // the project limit cannot be what ends the walk.
    for (int i = 0; i < 40; ++i) {
        auto root = base / ("root" + std::to_string(i));
        for (int j = 0; j < 10; ++j)
            std::filesystem::create_directories(root / ("f" + std::to_string(j)));
        roots.push_back(root.string());
    }
    // The clock is asked once per folder looked at, so it counts them.
    std::atomic<int> asked { 0 };
    // Returns the same moment on each call, so the time limit cannot cut the walk either.
    Clock counting = [&asked] {
        ++asked;
        return std::chrono::steady_clock::time_point {};
    };
    auto listing = walk_projects(roots, 2, { 100, 50 }, counting);
    EXPECT_EQ(listing.cut, WalkCut::Folders);
    // The bound is looser than the budget of 50, leaving room for roots already under way when it
    // runs out, yet well below the 400 of a walk that gave each root a budget of its own.
    EXPECT_LT(asked.load(), 200) << "the roots past the budget are not walked";
}

TEST(WalkProjects, running_out_of_time_cuts_the_listing_where_it_is)
{
    TempDir root;
    for (int i = 0; i < 6; ++i)
        std::filesystem::create_directories(root / ("r" + std::to_string(i)) / ".git");

    struct Case {
        const char* label;
        int depth;
        std::chrono::seconds time;
        int expires_at_call; // the clock jumps an hour ahead from this call on
        bool some;
        bool all;
    };
    // A jump at call 1000 is out of reach with six folders, so those rows run on a clock that
    // stands still. With zero seconds allowed, no time passing at all must already count as being
    // out of time. A jump at call 5 leaves part of the listing, while at depth 1 a jump at call 2
    // leaves none of it.
    const Case kCases[] = {
        { "within the time", 2, std::chrono::seconds(5), 1000, true, true },
        { "no time at all", 2, std::chrono::seconds(0), 1000, false, false },
        { "out of time during the walk", 2, std::chrono::seconds(5), 5, true, false },
        { "out of time before a shallow root", 1, std::chrono::seconds(5), 2, false, false },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        std::atomic<int> calls { 0 };
        Clock clock = [&calls, &c] {
            // The count goes up before it is compared, so the call numbered expires_at_call is
            // itself the first to see the later time. One hour is far beyond the five seconds
            // allowed.
            return std::chrono::steady_clock::time_point {} + (++calls >= c.expires_at_call ? std::chrono::hours(1) : std::chrono::hours(0));
        };
        WalkLimits limits;
        limits.time = c.time;
        auto listing = walk_projects({ root.path().string() }, c.depth, limits, clock);
        EXPECT_EQ(!listing.projects.empty(), c.some);
        EXPECT_EQ(listing.projects.size() == 6, c.all);
        // A partial or empty listing has to name time as its cause, so that it cannot pass for a
        // complete one.
        EXPECT_EQ(listing.cut, c.all ? WalkCut::None : WalkCut::Time);
    }
}

TEST(WalkProjects, a_name_that_is_not_utf8_is_shown_repaired_and_its_path_keeps_the_bytes)
{
    TempDir root;
    // A lone 0xE9 or 0xFF is not valid UTF-8. The slash after each escape also ends it: a
    // following digit or letter from a to f would be read as part of the hex number.
    lay_out(root.path(), { "caf\xE9/.git/HEAD=ref: refs/heads/main\n", "group\xFF/caf\xE9/.git/" });
    std::string base = root.path().string();
    struct Case {
        int depth;
        std::vector<Project> expected;
    };
    // Name and relative path are for showing and carry U+FFFD, while the path keeps the raw byte,
    // without which the folder could not be opened. At depth 1 the group folder is listed itself;
    // at depth 2 it has no .git and gives way to the repository inside it.
    const Case kCases[] = {
        { 1, { { "caf\uFFFD", "caf\uFFFD", base + "/caf\xE9", "main" }, { "group\uFFFD", "group\uFFFD", base + "/group\xFF", std::nullopt } } },
        { 2, { { "caf\uFFFD", "caf\uFFFD", base + "/caf\xE9", "main" }, { "caf\uFFFD", "group\uFFFD/caf\uFFFD", base + "/group\xFF/caf\xE9", std::nullopt } } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.depth);
        EXPECT_EQ(walk_projects({ base }, c.depth).projects, c.expected);
    }
}

TEST(WalkProjects, a_walk_ends_with_every_thread_of_its_worker_busy)
{
    TempDir base;
    std::vector<std::string> roots;
    for (const char* root : { "one", "two", "three" }) {
        lay_out(base / root, { "github.com/ada/api/.git/HEAD=ref: refs/heads/main\n", "gitlab.com/bo/tool/.git/", "github.com/ada/empty/" });
        roots.push_back((base / root).string());
    }
    // Walked without passing a worker, to serve as the reference for the cases below. Three roots
    // with two repositories each give 6, as the empty folder does not count at this depth.
    const std::vector<std::string> expected = described(walk_projects(roots, 3));
    ASSERT_EQ(expected.size(), 6u);

    struct Case {
        const char* label;
        std::size_t held; // of the worker's two threads
        StartedFrom from;
    };
    // Both rows leave no thread free to help: either two are held, or one is held and the walk
    // itself occupies the other. The calling thread has to finish all the work alone.
    const Case kCases[] = {
        { "both threads held, walked from outside", 2, StartedFrom::OutsideTheWorker },
        { "the other thread held, walked by a job", 1, StartedFrom::AJobOfTheWorker },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        Worker worker(2, [](Worker::Task) {});
        std::vector<std::string> listed;
        ASSERT_TRUE(ends_with_threads_held(worker, c.held, c.from, [&] {
            listed = described(walk_projects(roots, 3, {}, system_clock(), &worker));
        })) << "the walk waited for a helper that could not begin";
        EXPECT_EQ(listed, expected);
    }
}

TEST(WalkProjects, a_walk_stops_where_it_is_once_its_worker_is_going)
{
    TempDir root;
    for (int i = 0; i < 40; ++i)
        std::filesystem::create_directories(root / ("r" + std::to_string(i)) / ".git");

    auto worker = std::make_unique<Worker>(2, [](Worker::Task) {});
    // A plain pointer, because the clock still asks about the worker while worker.reset() is
    // destroying it, when the unique_ptr no longer holds it.
    Worker* going = worker.get();
    Gate mid_walk;
    // The clock is asked once for each folder looked at: at the tenth, the
    // walk waits there until the worker is going.
    std::atomic<int> asked { 0 };
    Clock clock = [&] {
        if (++asked == 10) {
            mid_walk.open();
            // Gives up after 10,000 sleeps of a millisecond, so that a worker that never reports
            // stopping makes the test fail instead of hang.
            for (int i = 0; i < 10'000 && !going->stopping(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Time stands still, which leaves the stopping worker as the one cause for a cut.
        return std::chrono::steady_clock::time_point {};
    };
    std::optional<ProjectListing> listing;
    worker->run([&] { listing = walk_projects({ root.path().string() }, 2, {}, clock, going); });
    // The worker may go only after the walk has reached its tenth folder; otherwise the job might
    // not have begun, and there would be no partial listing to look at.
    ASSERT_TRUE(mid_walk.wait());
    // Waits for the running walk, which stops at once instead of walking on.
    worker.reset();
    // Read without a lock, since the worker that wrote it is gone by now.
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->cut, WalkCut::Stopped);
    EXPECT_FALSE(listing->projects.empty());
    EXPECT_LT(listing->projects.size(), 40u);
    // The tenth call is the one that waited, so an eleventh would mean that another folder was
    // looked at after the stop.
    EXPECT_EQ(asked, 10) << "the walk went on after its worker was going";
    EXPECT_EQ(walk_notes(*listing), std::vector<std::string> {}) << "no one is told about a listing no one asked for any more";
}
