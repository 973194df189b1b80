/*
 * Tests the usage store from its text form up to the file on disk. The first tests call parsing,
 * scoring and counting directly with plain values. The later ones go through record_use and
 * read_usage, with folders that resolve into a temporary directory. Times are passed in as
 * numbers, so no result depends on the real clock.
 */
#include "base/files.h"
#include "usage/usage.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace brindlewick;
using namespace brindlewick::testing;

namespace {

// A fixed present, so that ages and scores come out exact.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;

}

TEST(Usage, reads_its_own_form_and_leaves_out_anything_damaged_or_hostile)
{
    using Entries = std::vector<UsageEntry>;
    struct Case {
        const char* label;
        std::string text;
        Entries expected;
    };
    // Damage is judged at two levels. Text that is not a JSON list gives no entries at all, while
    // a bad entry inside a good list is dropped alone, as the stray 5 shows. A count that is too
    // large is lowered to kMaxUsageCount, but a count of zero or below loses the entry. The deeply
    // nested row must come back empty without exhausting the stack.
    const Case kCases[] = {
        { "two entries", R"([{"key": "command:git status", "count": 3, "last": 20}, {"key": "project:/p/a", "count": 1, "last": 10}])",
            { { "command:git status", 3, 20 }, { "project:/p/a", 1, 10 } } },
        { "an empty list", "[]", {} },
        { "extra members are ignored", R"([{"key": "k", "count": 1, "last": 1, "pinned": true}])", { { "k", 1, 1 } } },
        { "a repeated key keeps its first mention", R"([{"key": "k", "count": 2, "last": 3}, {"key": "k", "count": 9, "last": 1}])", { { "k", 2, 3 } } },
        { "a huge count is capped", R"([{"key": "k", "count": 9000000000000, "last": 1}])", { { "k", kMaxUsageCount, 1 } } },
        { "not JSON", "[{\"key\": \"k\", \"cou", {} },
        { "an empty file", "", {} },
        { "an object", R"({"key": "k", "count": 1, "last": 1})", {} },
        { "a count of zero", R"([{"key": "k", "count": 0, "last": 1}])", {} },
        { "a negative count", R"([{"key": "k", "count": -4, "last": 1}])", {} },
        { "a count as text", R"([{"key": "k", "count": "1", "last": 1}])", {} },
        { "a fractional time", R"([{"key": "k", "count": 1, "last": 1.5}])", {} },
        { "an empty key", R"([{"key": "", "count": 1, "last": 1}])", {} },
        { "a NUL in the key", R"([{"key": "a\u0000b", "count": 1, "last": 1}])", {} },
        { "a key past the limit", R"([{"key": ")" + std::string(kMaxUsageKeyBytes + 1, 'x') + R"(", "count": 1, "last": 1}])", {} },
        { "one bad entry among good ones", R"([{"key": "k", "count": 1, "last": 1}, 5])", { { "k", 1, 1 } } },
        { "deep nesting", std::string(100000, '[') + std::string(100000, ']'), {} },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(parse_usage(c.text), c.expected);
    }
}

TEST(Usage, frecency_weighs_the_count_by_the_age_of_the_last_use)
{
    struct Case {
        std::int64_t count;
        std::int64_t age;
        double expected;
    };
    // The score is the count times a weight set by age: 4 below one hour, 2 at exactly one hour,
    // 0.5 at one day and 0.25 at seven days. Three uses thus fall from 12 to 6 within the second
    // that completes the hour.
    const Case kCases[] = {
        { 1, 0, 4.0 },
        { 3, kHour - 1, 12.0 },
        { 3, kHour, 6.0 },
        { 2, kDay, 1.0 },
        { 8, 7 * kDay, 2.0 },
        // A clock set back makes the last use lie ahead: it counts as just now.
        { 1, -kDay, 4.0 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.count << " uses, " << c.age << " s ago");
        EXPECT_DOUBLE_EQ(frecency({ "k", c.count, kNow - c.age }, kNow), c.expected);
    }
    // Often and lately beats once just now, which beats often long ago.
    EXPECT_GT(frecency({ "k", 5, kNow - 2 * kHour }, kNow), frecency({ "k", 1, kNow }, kNow));
    EXPECT_GT(frecency({ "k", 1, kNow }, kNow), frecency({ "k", 10, kNow - 30 * kDay }, kNow));
}

TEST(Usage, a_use_counts_up_moves_the_key_first_and_the_store_keeps_the_most_frecent)
{
    std::vector<UsageEntry> entries;
    // The second use of "a" must raise its count to 2, take the new time and move it ahead of "b",
    // which was used in between.
    entries = with_use(std::move(entries), "a", kNow - 10);
    entries = with_use(std::move(entries), "b", kNow - 5);
    entries = with_use(std::move(entries), "a", kNow);
    EXPECT_EQ(entries, (std::vector<UsageEntry> { { "a", 2, kNow }, { "b", 1, kNow - 5 } }));

    // Fill the store with keys used long ago, one of them often, then one more.
    entries.clear();
    // Every entry has the same age, so the 50 uses of "old:7" alone set it apart. One more key
    // then forces an entry out, and this one must not be it.
    for (std::size_t i = 0; i < kMaxUsageEntries; ++i)
        entries.push_back({ "old:" + std::to_string(i), i == 7 ? 50 : 1, kNow - 30 * kDay });
    entries = with_use(std::move(entries), "new", kNow);
    ASSERT_EQ(entries.size(), kMaxUsageEntries);
    EXPECT_EQ(entries.front(), (UsageEntry { "new", 1, kNow }));
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const UsageEntry& e) { return e.key == "old:7"; }));

    // What is written reads back the same.
    EXPECT_EQ(parse_usage(serialize_usage(entries)), entries);
}

TEST(Usage, is_kept_in_the_state_folder_and_survives_a_reopen)
{
    TempDir home;
    // Only HOME is set, so the path must come from the default state folder below it.
    auto folders = app_with({ { "HOME", home.path().string() } });
    auto path = usage_path(folders);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, home.path() / ".local/state/brindlewick/usage.json");
    // No file exists yet, and that reads as an empty list.
    EXPECT_TRUE(read_usage(folders).empty());

    ASSERT_TRUE(record_use(folders, "command:git status", kNow - kDay).has_value());
    ASSERT_TRUE(record_use(folders, "project:/work/alpha", kNow - 1).has_value());
    // The second use of this command has to move it ahead of the project. The returned list is
    // compared below with what a new handle reads from disk, so the two cannot drift apart.
    auto written = record_use(folders, "command:git status", kNow);
    ASSERT_TRUE(written.has_value());
    auto reopened = app_with({ { "HOME", home.path().string() } });
    auto expected = std::vector<UsageEntry> { { "command:git status", 2, kNow }, { "project:/work/alpha", 1, kNow - 1 } };
    EXPECT_EQ(read_usage(reopened), expected);
    EXPECT_EQ(*written, expected);
    // Both last uses are under an hour old and weigh 4 each: 2 * 4 is 8 and 1 * 4 is 4.
    EXPECT_EQ(usage_scores(expected, kNow), (std::map<std::string, double> { { "command:git status", 8.0 }, { "project:/work/alpha", 4.0 } }));

    // Only the user may read it, and no temporary file is left beside it.
    struct stat status {};
    ASSERT_EQ(::stat(path->c_str(), &status), 0);
    // The mask strips the file type bits, which st_mode also holds.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path->parent_path()))
        ++files;
    EXPECT_EQ(files, 1);
}

TEST(Usage, a_damaged_oversized_or_odd_file_reads_as_empty_and_is_replaced_by_the_next_use)
{
    TempDir state;
    // HOME names a folder that does not exist, so the test works only if XDG_STATE_HOME is
    // preferred.
    auto folders = app_with({ { "HOME", "/nonexistent" }, { "XDG_STATE_HOME", state.path().string() } });
    // write_file makes no parent folders, and the file is written here before record_use has run.
    std::filesystem::create_directories(state / "brindlewick");
    auto file = state / "brindlewick/usage.json";

    write_file(file, "[{\"key\": \"k\", \"trunc");
    EXPECT_TRUE(read_usage(folders).empty());

    // A file past the size cap is not read at all, though it would parse.
    std::string big = "[";
    // Adds entries until the text is past the cap. The last entry comes without a comma and closes
    // the list, so the JSON is valid and size is the only ground for refusing it.
    for (int i = 0; big.size() <= kMaxUsageFileBytes; ++i)
        big += R"({"key": "k)" + std::to_string(i) + R"(", "count": 1, "last": 1},)";
    big += R"({"key": "end", "count": 1, "last": 1}])";
    write_file(file, big);
    EXPECT_TRUE(read_usage(folders).empty());

    // A folder or a FIFO in its place reads as empty without stalling.
    std::filesystem::remove(file);
    // Opening a FIFO to read normally blocks until a writer comes, and none does here, so a plain
    // open would hang the test.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_TRUE(read_usage(folders).empty());
    std::filesystem::remove(file);

    write_file(file, "not json");
    // Nothing of the damaged text is carried over: the list starts again with a count of 1.
    ASSERT_TRUE(record_use(folders, "command:ls -la", kNow).has_value());
    EXPECT_EQ(read_usage(folders), (std::vector<UsageEntry> { { "command:ls -la", 1, kNow } }));
}

TEST(Usage, a_refused_key_or_failed_write_says_why_and_leaves_the_file_whole)
{
    TempDir state;
    auto folders = app_with({ { "HOME", "/nonexistent" }, { "XDG_STATE_HOME", state.path().string() } });
    ASSERT_TRUE(record_use(folders, "command:pwd", kNow).has_value());

    // The explicit length keeps the NUL inside the second key. The third is one byte past the
    // limit.
    for (const std::string& key : { std::string(), std::string("a\0b", 3), std::string(kMaxUsageKeyBytes + 1, 'k') }) {
        SCOPED_TRACE(key.size());
        // The size tells the keys apart, as their content is empty, holds a NUL or is very long.
        auto refused = record_use(folders, key, kNow);
        ASSERT_FALSE(refused.has_value());
        EXPECT_NE(refused.error().message.find("use key"), std::string::npos) << refused.error().message;
    }
    EXPECT_EQ(read_usage(folders), (std::vector<UsageEntry> { { "command:pwd", 1, kNow } }));

    // Permission bits do not stop root, so the write below would succeed. The skip stands after
    // the refused keys, so those are checked for root too.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    // The folder can still be read and entered, but nothing can be created in it. The file keeps
    // its own write permission, so the expected failure also shows that record_use does not simply
    // overwrite it in place. TempDir restores the access when it cleans up.
    std::filesystem::permissions(state / "brindlewick", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    auto result = record_use(folders, "command:ls", kNow);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find("usage.json"), std::string::npos) << result.error().message;
    EXPECT_EQ(read_usage(folders), (std::vector<UsageEntry> { { "command:pwd", 1, kNow } }));
}
