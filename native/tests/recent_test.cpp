/*
 * Checks the list of recently opened folders, first as plain data (parsing, moving an entry to the
 * front, the limit, writing it out) and then as a file in the state folder. Reading is forgiving:
 * what cannot be used is left out, and a broken file counts as empty. Writing is strict: a failure
 * is reported with the path, and the earlier list stays readable.
 */
#include "projects/recent.h"
#include "test_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace brindlewick;
using namespace brindlewick::testing;

// One bad entry costs only itself, while text that is not a JSON array gives an empty list.
// Neither is reported as an error.
TEST(RecentList, reads_its_own_form_and_leaves_out_anything_else)
{
    using Entries = std::vector<RecentEntry>;
    struct Case {
        const char* label;
        std::string text;
        Entries expected;
    };
    const Case kCases[] = {
        { "two entries", R"([{"path": "/p/b", "time": 20}, {"path": "/p/a", "time": 10}])", { { "/p/b", 20 }, { "/p/a", 10 } } },
        { "an empty list", "[]", {} },
        { "extra members are ignored", R"([{"path": "/p/a", "time": 1, "pinned": true}])", { { "/p/a", 1 } } },
        { "a repeated path keeps its first place", R"([{"path": "/p/a", "time": 3}, {"path": "/p/b", "time": 2}, {"path": "/p/a", "time": 1}])",
            { { "/p/a", 3 }, { "/p/b", 2 } } },
        { "not JSON", "{not json", {} },
        { "an empty file", "", {} },
        { "an object", R"({"path": "/p/a", "time": 1})", {} },
        { "a time as text", R"([{"path": "/p/a", "time": "1"}])", {} },
        { "a fractional time", R"([{"path": "/p/a", "time": 1.5}])", {} },
        { "no path", R"([{"time": 1}])", {} },
        { "a path that is a number", R"([{"path": 7, "time": 1}])", {} },
        { "an empty path", R"([{"path": "", "time": 1}])", {} },
        { "a NUL in the path", R"([{"path": "/p/a\u0000b", "time": 1}])", {} },
        { "one bad entry among good ones", R"([{"path": "/p/a", "time": 1}, 5])", { { "/p/a", 1 } } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(parse_recent(c.text), c.expected);
    }
}

TEST(RecentList, an_open_moves_the_folder_first_and_keeps_fifty)
{
    std::vector<RecentEntry> entries;
    // Sixty opens against a limit of fifty: /p/0 to /p/9 fall off the end, which leaves /p/59
    // first and /p/10 last.
    for (int i = 0; i < 60; ++i)
        entries = with_opened(std::move(entries), "/p/" + std::to_string(i), i);
    ASSERT_EQ(entries.size(), kMaxRecentEntries);
    EXPECT_EQ(entries.front(), (RecentEntry { "/p/59", 59 }));
    EXPECT_EQ(entries.back(), (RecentEntry { "/p/10", 10 }));

    // /p/30 is still in the list, so it moves instead of being added: the size stays fifty and
    // nothing falls off.
    entries = with_opened(std::move(entries), "/p/30", 100);
    ASSERT_EQ(entries.size(), kMaxRecentEntries);
    EXPECT_EQ(entries[0], (RecentEntry { "/p/30", 100 }));
    EXPECT_EQ(entries[1], (RecentEntry { "/p/59", 59 }));
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.path == "/p/30"; }), 1);

    // What is written reads back the same.
    EXPECT_EQ(parse_recent(serialize_recent(entries)), entries);
}

TEST(RecentList, is_kept_in_the_state_folder_and_survives_a_reopen)
{
    TempDir home;
    auto app = app_with({ { "HOME", home.path().string() } });
    auto path = recent_path(app);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, home.path() / ".local/state/brindlewick/recent.json");
    EXPECT_TRUE(read_recent(app).empty());

    ASSERT_TRUE(record_recent(app, "/work/alpha", 100).has_value());
    ASSERT_TRUE(record_recent(app, "/work/beta", 200).has_value());
    ASSERT_TRUE(record_recent(app, "/work/alpha", 300).has_value());
    // A second object for the same HOME can know the entries only from the file.
    auto reopened = app_with({ { "HOME", home.path().string() } });
    EXPECT_EQ(read_recent(reopened), (std::vector<RecentEntry> { { "/work/alpha", 300 }, { "/work/beta", 200 } }));

    // No temporary file is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path->parent_path()))
        ++files;
    // One file means recent.json alone; a leftover from the write would make it two.
    EXPECT_EQ(files, 1);
}

TEST(RecentList, a_broken_file_is_replaced_on_the_next_open)
{
    TempDir state;
    // XDG_STATE_HOME takes the place of the default below HOME. HOME names no real folder, so the
    // state has to go through the variable.
    auto app = app_with({ { "HOME", "/nonexistent" }, { "XDG_STATE_HOME", state.path().string() } });
    std::filesystem::create_directories(state / "brindlewick");
    // Cut off in the middle of a key, so it does not parse. The next open has to start a new list
    // over it.
    write_file(state / "brindlewick/recent.json", "{\"truncat");
    EXPECT_TRUE(read_recent(app).empty());
    ASSERT_TRUE(record_recent(app, "/work/gamma", 5).has_value());
    EXPECT_EQ(read_recent(app), (std::vector<RecentEntry> { { "/work/gamma", 5 } }));
}

TEST(RecentList, a_failed_write_says_why_and_leaves_the_list_whole)
{
    TempDir state;
    auto app = app_with({ { "HOME", "/nonexistent" }, { "XDG_STATE_HOME", state.path().string() } });
    // First way to fail: a plain file holds the name of the state folder, so the folder cannot be
    // made.
    write_file(state / "brindlewick", "a file where the folder belongs");
    auto blocked = record_recent(app, "/work/alpha", 1);
    ASSERT_FALSE(blocked.has_value());
    EXPECT_NE(blocked.error().message.find(state.path().string() + "/brindlewick"), std::string::npos) << blocked.error().message;
    std::filesystem::remove(state / "brindlewick");

    ASSERT_TRUE(record_recent(app, "/work/alpha", 1).has_value());
    // Root is not bound by permission bits, so the write below would succeed and the test would
    // prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    // Second way to fail: the folder can still be read and entered, but no file can be created in
    // it. The stored list stays readable, and the last check finds it unchanged.
    std::filesystem::permissions(state / "brindlewick", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    auto result = record_recent(app, "/work/beta", 2);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find("recent.json"), std::string::npos) << result.error().message;
    EXPECT_EQ(read_recent(app), (std::vector<RecentEntry> { { "/work/alpha", 1 } }));
}
