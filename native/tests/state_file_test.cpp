/*
 * Puts the app's saved files through damage, links, leftover temporaries and oversized text, and
 * checks what a read returns and what a write leaves on disk. The first two tests take their rows
 * from list_files, which pairs a damaged text with one writer and one reader, so the same steps
 * run over three lists. Folders come from a made-up environment handed to app_with and point into
 * a fresh TempDir. Order matters within a round: the damaged copy is made by the write and not by
 * the read, so reads are checked first. Two later tests walk kWrittenFiles instead.
 */
#include "base/state_file.h"
#include "projects/pins.h"
#include "projects/recent.h"
#include "usage/usage.h"
#include "test_support.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

using namespace brindlewick;
using namespace brindlewick::testing;

namespace fs = std::filesystem;

namespace {

// The three lists, each with one well-formed entry and one of the wrong type,
// how to change them, and what the file holds then.
struct ListFile {
    const char* name;
    std::string partly_damaged;
    std::function<bool(const UserFolders&)> change;
    // Each entry is followed by ";", so an empty list reads as "" and a comparison also checks the
    // order.
    std::function<std::string(const UserFolders&)> kept; // the entries read back, as text
};

std::vector<ListFile> list_files()
{
    auto usage_keys = [](const UserFolders& folders) {
        std::string keys;
        for (const auto& entry : read_usage(folders))
            keys += entry.key + ";";
        return keys;
    };
    auto pins = [](const UserFolders& folders) {
        std::string paths;
        for (const auto& path : read_pins(folders))
            paths += path + ";";
        return paths;
    };
    auto recent = [](const UserFolders& folders) {
        std::string paths;
        for (const auto& entry : read_recent(folders))
            paths += entry.path + ";";
        return paths;
    };
    // The second entry is wrong in a different way in each row: a number as key, an object where a
    // path string belongs, a word as time. Where a change takes a time it passes 10, later than
    // the times in the texts, so the new entry is the most recent one.
    return {
        { "usage.json", R"([{"key": "command:ls", "count": 2, "last": 5}, {"key": 7, "count": 1, "last": 1}])",
            [](const UserFolders& folders) { return record_use(folders, "command:pwd", 10).has_value(); }, usage_keys },
        { "pins.json", R"(["/work/api", {"path": "/work/web"}])",
            [](const UserFolders& folders) { return set_pinned(folders, "/work/new", true).has_value(); }, pins },
        { "recent.json", R"([{"path": "/work/api", "time": 1}, {"path": "/work/web", "time": "yesterday"}])",
            [](const UserFolders& folders) { return record_recent(folders, "/work/new", 10).has_value(); }, recent },
    };
}

}

TEST(StateFile, a_partly_damaged_file_keeps_its_good_entries_and_the_damaged_text_once)
{
    // Looked up with at(), which throws for a file name without an entry here, so a new row in
    // list_files also needs its expectation.
    const std::map<std::string, std::pair<std::string, std::string>> kExpected = {
        // before the change, after it
        { "usage.json", { "command:ls;", "command:pwd;command:ls;" } },
        { "pins.json", { "/work/api;", "/work/api;/work/new;" } },
        { "recent.json", { "/work/api;", "/work/new;/work/api;" } },
    };
    for (const auto& file : list_files()) {
        SCOPED_TRACE(file.name);
        TempDir state;
        // HOME leads nowhere, so the test can pass only if the path is built from XDG_STATE_HOME.
        auto folders = app_with({ { "HOME", "/nonexistent" }, { "XDG_STATE_HOME", state.path().string() } });
        fs::path path = state / "brindlewick" / file.name;
        fs::path damaged = state / "brindlewick" / (std::string(file.name) + ".damaged");
        fs::create_directories(path.parent_path());
        write_file(path, file.partly_damaged);

        const auto& [before, after] = kExpected.at(file.name);
        EXPECT_EQ(file.kept(folders), before);
        EXPECT_FALSE(fs::exists(damaged)) << "reading alone changes nothing";
        // The change has to read the good entry, add its own, and set the damaged text aside
        // before the list is replaced; the next two checks look at both results.
        ASSERT_TRUE(file.change(folders));
        EXPECT_EQ(file.kept(folders), after);
        EXPECT_EQ(read_file(damaged), file.partly_damaged);

        // A second damage is written over, but the first one stays kept.
        write_file(path, "{ not json");
        // The copy from the first round is still there, so this write meets an existing .damaged
        // file. It must succeed from text that does not parse at all, and leave that older copy
        // alone.
        ASSERT_TRUE(file.change(folders));
        EXPECT_EQ(read_file(damaged), file.partly_damaged);
        EXPECT_NE(read_file(path), "{ not json");

        // A whole file is not damaged, and its write keeps nothing.
        fs::remove(damaged);
        // The list was rewritten whole by the previous change. The old copy had to be removed
        // first, or the check below would find it. The entry is already in the list by now, so the
        // writer must also succeed on a repeat.
        ASSERT_TRUE(file.change(folders));
        EXPECT_FALSE(fs::exists(damaged));
    }
}

TEST(StateFile, a_state_file_kept_as_a_link_stays_a_link)
{
    for (const auto& file : list_files()) {
        SCOPED_TRACE(file.name);
        TempDir home;
        // Without XDG_STATE_HOME the state folder falls back to .local/state under HOME.
        auto folders = app_with({ { "HOME", home.path().string() } });
        fs::path dotfiles = home / "dotfiles";
        fs::path state = home / ".local/state/brindlewick";
        fs::create_directories(dotfiles);
        fs::create_directories(state);
        // A relative link to a link: both are followed.
        fs::create_symlink("../../../dotfiles/kept.json", state / "middle");
        // The chain is file name, then middle, then dotfiles/kept.json; three steps up from
        // .local/state/brindlewick is the home folder. The last target does not exist yet, so the
        // first change must create it through links that still dangle.
        fs::create_symlink("middle", state / file.name);

        ASSERT_TRUE(file.change(folders));
        EXPECT_TRUE(fs::is_symlink(state / file.name));
        EXPECT_TRUE(fs::is_symlink(state / "middle"));
        ASSERT_TRUE(fs::is_regular_file(dotfiles / "kept.json"));
        EXPECT_NE(file.kept(folders), "");

        // A damaged target is kept beside the target, where its temporaries are.
        write_file(dotfiles / "kept.json", "[");
        // A lone "[" is JSON cut short, so this write counts the target as damaged.
        ASSERT_TRUE(file.change(folders));
        EXPECT_TRUE(fs::is_symlink(state / file.name));
        EXPECT_EQ(read_file(dotfiles / "kept.json.damaged"), "[");
        // Only the two links may be in the state folder; a temporary or a .damaged copy left here
        // would show up as a regular file.
        for (const auto& entry : fs::directory_iterator(state))
            EXPECT_TRUE(entry.is_symlink()) << entry.path();
    }
}

TEST(StateFile, every_written_file_has_its_place)
{
    TempDir home;
    auto folders = app_with({ { "HOME", home.path().string() } });
    std::vector<fs::path> paths;
    // The paths are compared as one list, so the order of kWrittenFiles counts as well as the
    // places.
    for (const WrittenFile& file : kWrittenFiles)
        paths.push_back(*written_file_path(folders, file));
    const std::vector<fs::path> kExpected = {
        home / ".local/share/dev.brindlewick.app/settings.json",
        home / ".local/state/brindlewick/recent.json",
        home / ".local/state/brindlewick/pins.json",
        home / ".local/state/brindlewick/usage.json",
        home / ".config/brindlewick/snippets/my.cheat",
        home / ".config/autostart/brindlewick.desktop",
    };
    EXPECT_EQ(paths, kExpected);
}

TEST(StateFile, start_up_removes_stale_temporaries_of_every_written_file)
{
    TempDir home;
    auto folders = app_with({ { "HOME", home.path().string() } });
    // Sets access and modification time back by the given seconds. The ASSERT inside leaves only
    // this lambda on failure, not the test.
    auto age = [](const fs::path& path, time_t seconds) {
        struct utimbuf times { ::time(nullptr) - seconds, ::time(nullptr) - seconds };
        ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
    };
    std::vector<fs::path> stale, young, kept;
    for (const WrittenFile& file : kWrittenFiles) {
        fs::path path = *written_file_path(folders, file);
        fs::create_directories(path.parent_path());
        write_file(path, "the file itself");
        // The file itself is made as old as the stale temporaries, so its age cannot be what
        // spares it.
        age(path, 3600);
        kept.push_back(path);
        std::string name = path.filename().string();
        // Two shapes have to go: a temporary of the file and one of its .damaged copy. Both end in
        // a dot and six characters, as in .pins.json.Ab12Cd and .pins.json.damaged.Xy34Zw.
        for (const std::string& temporary : { "." + name + ".Ab12Cd", "." + name + ".damaged.Xy34Zw" }) {
            write_file(path.parent_path() / temporary, "cut short");
            age(path.parent_path() / temporary, 3600);
            stale.push_back(path.parent_path() / temporary);
        }
        // Another instance may be writing this one right now.
        write_file(path.parent_path() / ("." + name + ".Fresh1"), "being written");
        // Its name has the same shape as a stale one and its time is left at now, so only its
        // youth can save it.
        young.push_back(path.parent_path() / ("." + name + ".Fresh1"));
        // Not a temporary of ours: a name one letter longer.
        write_file(path.parent_path() / ("." + name + ".Longer1"), "someone else's");
        // Aged like the stale ones, so that the seven characters of its ending are the only reason
        // it stays.
        age(path.parent_path() / ("." + name + ".Longer1"), 3600);
        kept.push_back(path.parent_path() / ("." + name + ".Longer1"));
    }

    // One call has to cover the folders of all written files, three of which share the state
    // folder.
    remove_stale_temporaries(folders);
    for (const auto& path : stale)
        EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& path : young)
        EXPECT_TRUE(fs::exists(path)) << path;
    for (const auto& path : kept)
        EXPECT_TRUE(fs::exists(path)) << path;
}

TEST(StateFile, a_nested_or_overlong_file_is_measured_before_it_is_parsed)
{
    struct Case {
        const char* label;
        std::string text;
        std::size_t entries;
        // Whether the next write leaves a .damaged copy behind.
        bool damaged;
    };
    std::string many = "[";
    // Goes 100 entries past the file limit. Each object brings its own comma, so the closing "5]"
    // makes valid JSON whose last entry has the wrong type.
    for (std::size_t i = 0; i < kMaxUsageFileEntries + 100; ++i)
        many += R"({"key": "k)" + std::to_string(i) + R"(", "count": 1, "last": 1},)";
    many += "5]";
    // The brackets are balanced, so depth alone makes the first two texts unacceptable. In the
    // second even the good first entry is lost, unlike an entry of the wrong type, which costs
    // only itself. The third is cut to kMaxUsageEntries and still does not count as damaged.
    const Case kCases[] = {
        { "a million brackets", std::string(500'000, '[') + std::string(500'000, ']'), 0, true },
        { "an entry nested deep refuses the whole text", R"([{"key": "k", "count": 1, "last": 1}, )" + std::string(100, '[') + std::string(100, ']') + "]", 0, true },
        // Only the first entries are parsed: the bad one at the end is never seen.
        { "more entries than are parsed", many, kMaxUsageEntries, false },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        TempDir state;
        auto folders = app_with({ { "HOME", "/nonexistent" }, { "XDG_STATE_HOME", state.path().string() } });
        fs::create_directories(state / "brindlewick");
        write_file(state / "brindlewick/usage.json", c.text);
        // Must come before record_use, which rewrites the file.
        EXPECT_EQ(read_usage(folders).size(), c.entries);
        ASSERT_TRUE(record_use(folders, "command:pwd", 10).has_value());
        EXPECT_EQ(fs::exists(state / "brindlewick/usage.json.damaged"), c.damaged);
    }
}
