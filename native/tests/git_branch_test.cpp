/*
 * Checks how a project's branch is found: from the text of HEAD, from a folder whose .git is a
 * directory or a file pointing elsewhere, and for many folders at once with or without a pool of
 * threads. Whatever cannot be read or understood gives no branch instead of an error. The batch
 * reader must give one result for each name, in the order of the names.
 */
#include "projects/git_branch.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using namespace brindlewick;
using namespace brindlewick::testing;

TEST(GitBranch, reads_the_branch_from_head)
{
    struct Case {
        const char* label;
        std::string head;
        std::optional<std::string> expected;
    };
    // A branch is what follows "refs/heads/", slashes included, with one line end allowed. A
    // detached head must be a full lowercase hash of 40 or 64 digits and is cut to its first
    // seven: "3f786850..." gives "3f78685". That short form by itself is refused.
    const Case kCases[] = {
        { "a branch", "ref: refs/heads/main\n", "main" },
        { "a branch with slashes", "ref: refs/heads/feature/login-form\n", "feature/login-form" },
        { "no line end", "ref: refs/heads/main", "main" },
        { "a Windows line end", "ref: refs/heads/main\r\n", "main" },
        { "a detached head", "3f786850e387550fdab836ed7e6dc881de23001b\n", "3f78685" },
        { "a detached head in a SHA-256 repository", std::string(64, 'a') + "\n", "aaaaaaa" },
        { "a ref that is not a branch", "ref: refs/remotes/origin/main\n", std::nullopt },
        { "an empty branch name", "ref: refs/heads/\n", std::nullopt },
        { "a branch name with a space", "ref: refs/heads/a b\n", std::nullopt },
        { "a short hash", "3f78685\n", std::nullopt },
        { "a hash with capitals", "3F786850E387550FDAB836ED7E6DC881DE23001B\n", std::nullopt },
        { "garbage", "\x89PNG\r\n\x1a\n", std::nullopt },
        { "empty", "", std::nullopt },
        { "a second line", "ref: refs/heads/main\nref: refs/heads/other\n", std::nullopt },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(branch_from_head(c.head), c.expected);
    }
}

TEST(GitBranch, finds_the_head_of_repositories_worktrees_and_submodules)
{
    TempDir root;
    // Writes a file below the root and creates the folders it needs first.
    auto make = [&](const std::string& relative, const std::string& text) {
        auto path = root / relative;
        std::filesystem::create_directories(path.parent_path());
        write_file(path, text);
    };
    make("plain/.git/HEAD", "ref: refs/heads/main\n");
    make("detached/.git/HEAD", "0123456789abcdef0123456789abcdef01234567\n");
    make("garbage/.git/HEAD", "not a head at all\n");
    // A linked worktree: its .git file points into the main repository.
    make("main-repo/.git/worktrees/feature/HEAD", "ref: refs/heads/feature/x\n");
    // An absolute gitdir, unlike the submodule's below, so both forms are covered.
    make("feature/.git", "gitdir: " + (root / "main-repo/.git/worktrees/feature").string() + "\n");
    // A submodule: a relative gitdir, relative to the project folder.
    make("parent/.git/modules/lib/HEAD", "ref: refs/heads/release\n");
    make("lib/.git", "gitdir: ../parent/.git/modules/lib\n");
    make("dangling/.git", "gitdir: ../nowhere\n");
    make("odd-link/.git", "something else\n");
    // Well formed, but with a name of 5000 characters; it must show no branch rather than a
    // shortened one.
    make("huge/.git/HEAD", "ref: refs/heads/" + std::string(5000, 'x') + "\n");
    std::filesystem::create_directories(root / "plain-folder");
    // A .git folder without a HEAD in it, while plain-folder has no .git at all.
    std::filesystem::create_directories(root / "empty-git/.git");

    struct Case {
        const char* name;
        std::optional<std::string> expected;
    };
    const Case kCases[] = {
        { "plain", "main" },
        { "detached", "0123456" },
        { "garbage", std::nullopt },
        { "feature", "feature/x" },
        { "lib", "release" },
        { "dangling", std::nullopt },
        { "odd-link", std::nullopt },
        { "huge", std::nullopt },
        { "plain-folder", std::nullopt },
        { "empty-git", std::nullopt },
        { "missing", std::nullopt },
    };
    // Collects the names in table order, so that the batch results below can be compared by index.
    std::vector<std::string> names;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_git_branch((root / c.name).string()), c.expected);
        names.push_back(c.name);
    }
    auto branches = read_git_branches(root.path().string(), names);
    // Must hold before the loop, which indexes branches by the positions in names.
    ASSERT_EQ(branches.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(branches[i], kCases[i].expected);
    }
}

TEST(GitBranch, a_long_list_read_in_parts_keeps_each_branch_in_its_place)
{
    TempDir root;
    std::vector<std::string> names;
    std::vector<std::optional<std::string>> expected;
    for (int i = 0; i < 1600; ++i) {
        names.push_back("repo-" + std::to_string(i));
        // Every ninth is no repository, so that gaps fall inside each part.
        if (i % 9 == 0) {
            // The folder exists but has no .git. Its empty result still takes a place in the list,
            // so a reader that skipped gaps would shift every later branch.
            std::filesystem::create_directories(root / names.back());
            expected.push_back(std::nullopt);
            continue;
        }
        std::filesystem::create_directories(root / names.back() / ".git");
        write_file(root / names.back() / ".git/HEAD", "ref: refs/heads/b" + std::to_string(i) + "\n");
        expected.push_back("b" + std::to_string(i));
    }
    // 0 passes no pool at all; 1 and 4 pass pools of that size. The result must be the same for
    // each.
    for (std::size_t threads : { 0, 1, 4 }) {
        SCOPED_TRACE(threads);
        auto pool = threads ? std::make_unique<Worker>(threads, [](Worker::Task) {}) : nullptr;
        // Every branch carries its own number, such as "b10" for repo-10, so a part stored at the
        // wrong place shows up.
        EXPECT_EQ(read_git_branches(root.path().string(), names, pool.get()), expected);
    }
}

TEST(GitBranch, an_unreadable_head_or_projects_folder_shows_no_branch)
{
    TempDir root;
    std::filesystem::create_directories(root / "locked/.git");
    write_file(root / "locked/.git/HEAD", "ref: refs/heads/main\n");
    std::filesystem::permissions(root / "locked/.git/HEAD", std::filesystem::perms::none);
    // Root reads the file despite its mode, so the check would not hold there.
    if (::geteuid() != 0) {
        EXPECT_EQ(read_git_branch((root / "locked").string()), std::nullopt);
    }

    // A projects folder that does not exist still gives one empty result for each name.
    auto branches = read_git_branches((root / "no-such-folder").string(), { "a", "b" });
    EXPECT_EQ(branches, (std::vector<std::optional<std::string>> { std::nullopt, std::nullopt }));
    // A name is one folder, never a path out of the projects folder.
    EXPECT_EQ(read_git_branches(root.path().string(), { "../x", "" }), (std::vector<std::optional<std::string>> { std::nullopt, std::nullopt }));
}
