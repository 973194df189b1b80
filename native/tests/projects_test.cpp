/*
 * Checks the listing of project folders against real temporary folders: which entries count, how
 * names that are not UTF-8 are repaired, and the order, which compares full lower-case forms as
 * UTF-8 bytes and keeps the folder's own order for equal ones. Small cases spell out their
 * expected lists. The large ones work theirs out with a stable sort over a plain readdir pass, and
 * one of them repeats the listing with workers that are free, busy or absent. The last tests go
 * through the stored setting and tell a missing folder from an empty one.
 */
#include "projects/projects.h"
#include "projects/name_sort.h"
#include "base/text.h"
#include "base/worker.h"
#include "config/settings.h"
#include "test_support.h"

#include <algorithm>
#include <dirent.h>
#include <gtest/gtest.h>
#include <set>

using namespace brindlewick;
using namespace brindlewick::testing;

namespace {

// Each name is made as a single level, so a parent has to come before its child, as in "real",
// "real/one".
void make_folders(const TempDir& root, std::initializer_list<std::string> names)
{
    for (const auto& name : names)
        std::filesystem::create_directory(root / name);
}

// The order the file system yields these names in.
std::vector<std::string> readdir_order(const std::filesystem::path& folder, std::initializer_list<std::string> wanted)
{
    // readdir promises no order, so a test that depends on it has to ask. The answer holds for a
    // later listing only while the folder stays unchanged in between.
    std::vector<std::string> order;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* entry = ::readdir(dir)) {
        for (const auto& name : wanted) {
            if (name == entry->d_name)
                order.push_back(name);
        }
    }
    ::closedir(dir);
    return order;
}

}

// Only real sub-folders whose names do not start with a dot count. The file, the link to a folder
// and the dangling link are all left out.
TEST(ListProjects, keeps_visible_sub_folders_only_sorted_without_case)
{
    TempDir root;
    make_folders(root, { "Beta", "alpha", "gamma", ".git", " leading space" });
    write_file(root / "notes.txt", "x");
    std::filesystem::create_directory_symlink(root / "alpha", root / "linked");
    std::filesystem::create_symlink(root / "missing", root / "dangling");
    // Beta sorts as "beta", between alpha and gamma, but keeps its spelling. The leading space is
    // kept as well and comes first, as its byte is lower than any letter.
    EXPECT_EQ(list_projects_in(root.path().string()), (std::vector<std::string> { " leading space", "alpha", "Beta", "gamma" }));
}

TEST(ListProjects, sorts_by_full_lower_case_as_utf8_bytes)
{
    struct Case {
        const char* label;
        std::initializer_list<std::string> folders;
        std::vector<std::string> expected;
    };
    // "app10" precedes "app9" because 1 is below 9. É becomes é, bytes C3 A9, and so follows z,
    // 7A. The long names all share "project-alpha-lo" once lower-cased, exactly sixteen bytes, so
    // a comparison that stopped there could not order them.
    const Case kCases[] = {
        { "by character, not by number", { "app9", "app10" }, { "app10", "app9" } },
        { "digits and low line before letters", { "alpha", "_lib", "1st" }, { "1st", "_lib", "alpha" } },
        { "accented capital after z", { "zeta", "Éclair", "eclair" }, { "eclair", "zeta", "Éclair" } },
        // Σ at the end of a word lower-cases to ς (U+03C2), which sorts before σ (U+03C3).
        { "final capital sigma", { "ΑΣ", "ΑΣΑ" }, { "ΑΣ", "ΑΣΑ" } },
        { "prefix first", { "abc", "AB", "a" }, { "a", "AB", "abc" } },
        { "long names alike in their first sixteen bytes",
            { "project-alpha-long-beta", "Project-alpha-long-alpha", "project-alpha-long", "project-alpha-lonG-gamma" },
            { "project-alpha-long", "Project-alpha-long-alpha", "project-alpha-long-beta", "project-alpha-lonG-gamma" } },
        // U+0130 maps to "i" + U+0307, so it sorts right after a plain "i".
        { "one character to two", { "İx", "ia", "iz" }, { "ia", "iz", "İx" } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        // A new folder for each row, so the names of one row do not appear in the next.
        TempDir root;
        make_folders(root, c.folders);
        EXPECT_EQ(list_projects_in(root.path().string()), c.expected);
    }
}

// All three names share the key "docs", so the sort has nothing to choose by and must leave them
// as the folder yields them. The expected list is therefore read from the folder, not written
// down.
TEST(ListProjects, equal_lower_case_forms_keep_the_listing_order)
{
    TempDir root;
    make_folders(root, { "Docs", "docs", "DOCS" });
    EXPECT_EQ(list_projects_in(root.path().string()), readdir_order(root.path(), { "Docs", "docs", "DOCS" }));
}

TEST(ListProjects, ill_formed_names_get_one_replacement_per_maximal_subpart)
{
    // The literals below are split after their hex escapes because b, d and f are hex digits too:
    // written as one piece, "\x82b" would be read as a single escape.
    TempDir root;
    // "\xE2\x82" is a truncated three-byte sequence: one U+FFFD. "\xC0\xAF" is
    // an overlong form: two. "\xF4\x90" is above U+10FFFF: two.
    make_folders(root, { "a\xE2\x82" "b", "c\xC0\xAF" "d", "e\xF4\x90" "f", "g\xEF\xBF\xBD" "h" });
    // The last name already holds a real U+FFFD, which is valid and passes through unchanged.
    EXPECT_EQ(list_projects_in(root.path().string()),
        (std::vector<std::string> {
            "a\uFFFDb",
            "c\uFFFD\uFFFDd",
            "e\uFFFD\uFFFDf",
            "g\uFFFDh",
        }));
    // As on disk, to reach each folder by: the bytes themselves, in the same order.
    EXPECT_EQ(list_projects_in(root.path().string(), FolderNames::AsOnDisk),
        (std::vector<std::string> { "a\xE2\x82" "b", "c\xC0\xAF" "d", "e\xF4\x90" "f", "g\xEF\xBF\xBD" "h" }));
}

TEST(ListProjects, places_that_cannot_be_listed_are_empty)
{
    TempDir root;
    write_file(root / "file", "x");
    std::filesystem::create_directory(root / "empty");
    // The length 7 keeps the NUL inside the string. Passed to a C call as it is, the path would
    // end there and name /tmp, a folder that can be listed; the listing must come back empty
    // instead.
    const std::string kCases[] = {
        (root / "empty").string(),
        (root / "missing").string(),
        (root / "file").string(),
        std::string("/tmp\0/x", 7),
        "",
    };
    for (const auto& path : kCases) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(list_projects_in(path).empty());
    }
}

// A link is followed when it is the folder to list, unlike a link found inside that folder, which
// is left out.
TEST(ListProjects, follows_a_link_given_as_the_projects_folder)
{
    TempDir root;
    make_folders(root, { "real", "real/one" });
    std::filesystem::create_directory_symlink(root / "real", root / "link");
    EXPECT_EQ(list_projects_in((root / "link").string()), std::vector<std::string> { "one" });
}

TEST(ListProjects, lists_a_large_folder)
{
    // Far more entries than one read of a folder returns (about a thousand).
    constexpr int kFolders = 20000;
    TempDir root;
    for (int i = 0; i < kFolders; ++i)
        std::filesystem::create_directory(root / ("p" + std::to_string(i)));
    auto names = list_projects_in(root.path().string());
    ASSERT_EQ(names.size(), std::size_t(kFolders));
    // The names are all lower-case ASCII, so plain string order is the same as the listing's rule.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(ListProjects, a_large_folder_of_names_alike_sorts_as_one_by_one_comparison_would)
{
    // Thousands of names in groups that share long prefixes, differ in case
    // alone, run past sixteen bytes or stop exactly there, and are not all
    // ASCII or not even UTF-8: every way a large listing is sorted is taken.
    // The expected order is the rule itself: a stable sort of the listing by
    // the full lower-case form of each repaired name.
    TempDir root;
    // "sixteen-bytes-xx" is exactly sixteen bytes long. Several stems differ only in case, so
    // their names meet under one key when the same ending follows.
    const std::string kStems[] = { "project-", "Project-", "PROJECT-", "project-alpha-long-", "Project-Alpha-Long-", "sixteen-bytes-xx", "Sixteen-Bytes-XX",
        "Ñame-", "ñame-", "ÆRØ-×", "ærø-×", "Straße-", "Ñandú-Ærø-Ølsted-", "ΑΣ-", "İx", "a\xE2\x82" "b", "app", "" };
    const std::string kMiddles[] = { "", "docs", "Docs", "DOCS", "_" };
    std::set<std::string> made;
    for (int i = 0; i < 3000; ++i) {
        // The two indexes run at different speeds to mix stems and middles. For i = 8 the stem is
        // "ñame-", the middle is 8 / 7 = 1, "docs", and the number is 63352 % 401 = 395:
        // "ñame-docs395".
        std::string name = kStems[i % std::size(kStems)] + kMiddles[(i / 7) % std::size(kMiddles)];
        // Multiples of three get no number, so some names end with the stem: i = 6 gives the bare
        // "Sixteen-Bytes-XX".
        if (i % 3)
            name += std::to_string((i * 7919) % 401);
        if (name.empty() || !made.insert(name).second)
            continue;
        std::filesystem::create_directory(root / name);
    }
    std::vector<std::pair<std::string, std::string>> keyed;
    DIR* dir = ::opendir(root.path().c_str());
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') {
            // The key is taken from the repaired name, since that is what the listing sorts by and
            // returns.
            std::string name = to_valid_utf8(entry->d_name);
            keyed.emplace_back(to_lower_full(name), name);
        }
    }
    ::closedir(dir);
    // Compares the keys alone. Names with equal keys then stay in readdir order, which a
    // comparison of whole pairs would lose.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> expected;
    for (auto& [key, name] : keyed)
        expected.push_back(name);

    // Guards the test itself: with too many duplicates skipped, the listing would no longer be a
    // large one.
    ASSERT_GT(expected.size(), 1000u);
    EXPECT_EQ(list_projects_in(root.path().string()), expected);
}

TEST(ListProjects, a_folder_of_several_parts_lists_alike_whether_threads_are_free_or_busy)
{
    // More than four parts' worth of names (the first holds two, read before
    // another thread sorts any), with names equal but for case (which the
    // file system scatters across the parts), names alike in their first
    // sixteen bytes, and names that are not ASCII.
    TempDir root;
    const std::string kStems[] = { "project-", "Project-", "PROJECT-", "shared-long-prefix-", "Shared-Long-Prefix-", "Ñame-", "ñame-" };
    const std::size_t kFolders = 4 * kSortChunk + 500;
    // Each run of seven takes every stem with the same number: 0 to 6 give "project-0",
    // "Project-0", "PROJECT-0" and so on. The first three of them share one key.
    for (std::size_t i = 0; i < kFolders; ++i)
        std::filesystem::create_directory(root / (kStems[i % std::size(kStems)] + std::to_string(i / std::size(kStems))));
    std::vector<std::pair<std::string, std::string>> keyed;
    DIR* dir = ::opendir(root.path().c_str());
    while (const dirent* entry = ::readdir(dir)) {
        // The raw name serves as the key's source here, as these stems are all valid UTF-8 and
        // need no repair.
        if (entry->d_name[0] != '.')
            keyed.emplace_back(to_lower_full(entry->d_name), entry->d_name);
    }
    ::closedir(dir);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> expected;
    for (auto& [key, name] : keyed)
        expected.push_back(name);
    // Shows that every name made was distinct, so the listing really spans the intended number of
    // parts.
    ASSERT_EQ(expected.size(), kFolders);

    struct Case {
        const char* label;
        std::size_t threads;
        // How many of the worker's threads are kept occupied while the listing runs.
        std::size_t held;
        StartedFrom from;
    };
    const Case kCases[] = {
        { "no worker", 0, 0, StartedFrom::OutsideTheWorker },
        { "free threads", kWorkerThreads, 0, StartedFrom::OutsideTheWorker },
        { "a job of the worker, as the program lists", kWorkerThreads, 0, StartedFrom::AJobOfTheWorker },
        { "every thread busy", 2, 2, StartedFrom::OutsideTheWorker },
        { "the only thread is the job's own", 1, 0, StartedFrom::AJobOfTheWorker },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> names;
        // Zero threads stands for no worker at all: the listing gets a null pointer and has to
        // sort by itself.
        if (!c.threads) {
            names = list_projects_in(root.path().string(), FolderNames::Repaired, nullptr);
        } else {
            // Made anew for each row, so a thread held in one row cannot affect the next.
            Worker worker(c.threads, [](Worker::Task) {});
            // The listing may share out its work but must not depend on a thread becoming free. In
            // the last two rows no other thread can help, so waiting for one would never end.
            ASSERT_TRUE(ends_with_threads_held(worker, c.held, c.from, [&] {
                names = list_projects_in(root.path().string(), FolderNames::Repaired, &worker);
            })) << "the listing waited for a thread that could not begin";
        }
        // One expected list for every row: the number of free threads must not change the order,
        // not even among equal keys.
        EXPECT_EQ(names, expected);
    }
}

TEST(ListProjects, reads_the_stored_folder)
{
    TempDir home;
    TempDir projects;
    make_folders(projects, { "b", "a" });
    // Looks up its variables through this function, which knows only HOME, so the test does not
    // depend on the environment it runs in.
    UserFolders app(kIdentifier, DataDirRule::Linux, [&](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "HOME")
            return home.path().string();
        return std::nullopt;
    });
    // With no folder stored the list is empty rather than an error, and the data folder exists
    // afterwards.
    EXPECT_TRUE(list_projects(app).empty());
    EXPECT_TRUE(std::filesystem::is_directory(home / ".local/share/dev.brindlewick.app"));
    ASSERT_TRUE(set_projects_root(app, projects.path().string()).has_value());
    EXPECT_EQ(list_projects(app), (std::vector<std::string> { "a", "b" }));
}

// The question is asked of what the path leads to: a link to a folder exists, while a dangling
// link does not, and neither does a plain file.
TEST(ProjectsRootExists, tells_a_missing_folder_from_an_empty_one)
{
    TempDir root;
    make_folders(root, { "empty", "real" });
    write_file(root / "file", "x");
    std::filesystem::create_directory_symlink(root / "real", root / "link");
    std::filesystem::create_directory_symlink(root / "gone", root / "dangling");
    struct Case {
        std::string path;
        bool exists;
    };
    // The path with a NUL must not be cut down to /tmp, which would wrongly count as existing.
    const Case kCases[] = {
        { (root / "empty").string(), true },
        { (root / "link").string(), true },
        { (root / "missing").string(), false },
        { (root / "file").string(), false },
        { (root / "dangling").string(), false },
        { std::string("/tmp\0/x", 7), false },
        { "", false },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(folder_exists(c.path), c.exists);
    }
}

TEST(ProjectsRootExists, follows_the_stored_folder_as_it_comes_and_goes)
{
    TempDir home;
    TempDir projects;
    UserFolders app(kIdentifier, DataDirRule::Linux, [&](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "HOME")
            return home.path().string();
        return std::nullopt;
    });
    EXPECT_FALSE(projects_root_exists(app)) << "no folder stored";
    auto folder = projects / "code";
    // Storing a folder does not require it to exist, so the setting can name one that is made
    // later.
    ASSERT_TRUE(set_projects_root(app, folder.string()).has_value());
    EXPECT_FALSE(projects_root_exists(app));
    // Nothing is stored again from here on. The answers change with the disk alone, so the check
    // cannot rest on a remembered result.
    std::filesystem::create_directory(folder);
    EXPECT_TRUE(projects_root_exists(app));
    EXPECT_TRUE(list_projects(app).empty()) << "an empty folder lists like a missing one";
    std::filesystem::remove(folder);
    EXPECT_FALSE(projects_root_exists(app));
}
