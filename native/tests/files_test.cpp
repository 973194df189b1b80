/*
 * Checks the file layer on real files in temporary folders: capped reads, replacing a file whole,
 * clearing old temporaries, and measuring the shape of TOML text before it is parsed. The last
 * test joins these parts by putting a FIFO, a device or an oversized file where the config, recent
 * list, settings and autostart entry are read, and expects defaults from each reader. A read that
 * blocked or never ended would hang the test rather than fail it.
 */
#include "base/files.h"
#include "config/settings.h"
#include "config/user_config.h"
#include "desktop/autostart.h"
#include "projects/recent.h"
#include "base/toml_shape.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace brindlewick;
using namespace brindlewick::testing;
namespace fs = std::filesystem;

namespace {

// Sets a file's modification time `age` back from now.
void age_file(const fs::path& path, std::chrono::seconds age)
{
    struct timeval times[2] {};
    ::gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= age.count();
    // utimes takes the access time first and the modification time second; both get the same
    // moment.
    times[1] = times[0];
    // An ASSERT in a helper returns from the helper alone, so the calling test would go on after a
    // failure here.
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

}

TEST(ReadFile, reads_regular_files_within_the_cap_and_refuses_everything_else_at_once)
{
    // The cap is 64 bytes throughout: "exact" sits on it and must be read, "over" is one byte past
    // it and must be refused.
    TempDir home;
    write_file(home / "small", "four");
    write_file(home / "exact", std::string(64, 'x'));
    write_file(home / "over", std::string(65, 'x'));
    write_file(home / "empty", "");
    ASSERT_EQ(::mkfifo((home / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", home / "zero");
    fs::create_directory(home / "folder");
    // The link points to itself, so resolving it fails with ELOOP, which is reported as Unreadable
    // and not as Missing.
    fs::create_symlink(home / "loop", home / "loop");

    struct Case {
        const char* name;
        ReadStatus status;
        std::string bytes;
        std::string reason;
    };
    // A refused file gives no bytes, not even those up to the cap. Links are followed before the
    // type is judged: "zero" is a link, yet it is refused for the device behind it. A path below a
    // regular file counts as Missing, though its reason differs from that of an absent name.
    const Case kCases[] = {
        { "small", ReadStatus::Read, "four", "" },
        { "exact", ReadStatus::Read, std::string(64, 'x'), "" },
        { "empty", ReadStatus::Read, "", "" },
        { "over", ReadStatus::TooLarge, "", "larger than 64 bytes" },
        // A FIFO without a writer would hold a blocking open for good.
        { "fifo", ReadStatus::NotRegular, "", "not a regular file" },
        { "zero", ReadStatus::NotRegular, "", "not a regular file" },
        { "folder", ReadStatus::NotRegular, "", "not a regular file" },
        { "missing", ReadStatus::Missing, "", "No such file or directory" },
        { "small/below", ReadStatus::Missing, "", "Not a directory" },
        { "loop", ReadStatus::Unreadable, "", "Too many levels of symbolic links" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto file = read_file(home / c.name, 64);
        EXPECT_EQ(file.status, c.status);
        EXPECT_EQ(file.bytes, c.bytes);
        // The reason is given the cap again because the text for a file that is too large names
        // it.
        EXPECT_EQ(file.reason(64), c.reason);
    }

    // Relative to an open folder, as the branch reader reads HEAD files.
    int folder = ::open(home.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    EXPECT_EQ(read_file("small", 64, folder).bytes, "four");
    ::close(folder);
}

TEST(ReadFile, a_file_larger_than_its_first_read_is_read_whole)
{
    TempDir home;
    std::string text;
    // The numbers 0 to 99999 with their line ends make 588890 bytes, well under the 4 MiB cap.
    // Each line differs, so a lost, repeated or swapped block would show in the comparison.
    for (int i = 0; i < 100000; ++i)
        text += std::to_string(i) + '\n';
    write_file(home / "long", text);
    auto file = read_file(home / "long", 4 * 1024 * 1024);
    ASSERT_TRUE(file);
    EXPECT_EQ(file.bytes, text);
}

TEST(SizeText, names_caps_in_their_largest_whole_unit)
{
    // A unit is used when it divides the size evenly: 65536 is 64 KiB, but 1000 is no multiple of
    // 1024 and stays in bytes.
    EXPECT_EQ(size_text(4 * 1024 * 1024), "4 MiB");
    EXPECT_EQ(size_text(64 * 1024), "64 KiB");
    EXPECT_EQ(size_text(1024), "1 KiB");
    EXPECT_EQ(size_text(1000), "1000 bytes");
}

TEST(ReplaceFile, writes_whole_files_keeps_the_mode_and_leaves_no_temporary)
{
    TempDir home;
    auto path = home / "state.json";
    // The file does not exist yet, so its mode comes from the option.
    ASSERT_TRUE(replace_file(path, "one", { .mode = 0600 }));
    EXPECT_EQ(read_file(path), "one");
    struct stat info {};
    ::stat(path.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ::chmod(path.c_str(), 0640);
    // Without a mode in the options, the replacement must carry over the 0640 just set on the old
    // file.
    ASSERT_TRUE(replace_file(path, "two"));
    EXPECT_EQ(read_file(path), "two");
    ::stat(path.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // Counts the folder's entries: state.json alone, so no temporary is left after two writes.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 1);

    fs::create_directory(home / "folder");
    auto refused = replace_file(home / "folder", "x", { .failure = "cannot keep " });
    ASSERT_FALSE(refused);
    // The message is the caller's failure text, the path, then the system's reason.
    EXPECT_EQ(refused.error().message, "cannot keep " + (home / "folder").string() + ": Is a directory");
    // The two entries are state.json and the folder; the refused write must clear up after itself
    // too.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 2);
}

TEST(ReplaceFile, rewrites_in_place_where_the_folder_takes_no_new_file_when_asked)
{
    // Root passes permission checks, so the first replace below would succeed and prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    TempDir home;
    auto folder = home / "locked";
    fs::create_directory(folder);
    // Longer than the new text on purpose: a rewrite in place that did not cut the file would
    // leave the old tail after "new".
    write_file(folder / "settings.json", "a longer old text");
    ::chmod(folder.c_str(), 0500);
    // Mode 0500 forbids new entries in the folder, but the file in it stays writable. Replacing
    // through a temporary therefore fails, and the fallback can still write. The results are
    // checked after the mode is restored.
    auto refused = replace_file(folder / "settings.json", "new");
    auto rewritten = replace_file(folder / "settings.json", "new", { .in_place_fallback = true });
    ::chmod(folder.c_str(), 0700);
    EXPECT_FALSE(refused);
    EXPECT_TRUE(rewritten);
    EXPECT_EQ(read_file(folder / "settings.json"), "new");
}

TEST(RemoveStaleTemporaries, removes_only_old_leftovers_of_that_file)
{
    TempDir home;
    auto path = home / "recent.json";
    write_file(path, "[]");
    struct Case {
        const char* name;
        std::chrono::seconds age;
        bool removed;
    };
    // Two name forms count as leftovers: a dot, the file's name and a six-character suffix, or the
    // file's name with ".tmp-" and numbers. With the limit of 60 seconds below, the age of 120
    // passes it and 5 does not.
    const Case kCases[] = {
        { ".recent.json.a1B2c3", std::chrono::seconds(120), true },
        { "recent.json.tmp-123-0", std::chrono::seconds(120), true },
        // A write of another instance may be going on.
        { ".recent.json.x9Y8z7", std::chrono::seconds(5), false },
        // Not a name replace_file makes.
        { ".recent.json.longer-name", std::chrono::seconds(120), false },
        { ".settings.json.a1B2c3", std::chrono::seconds(120), false },
        { "notes.txt", std::chrono::seconds(120), false },
    };
    for (const auto& c : kCases) {
        write_file(home / c.name, "left");
        // Must follow the write, which sets the modification time to now.
        age_file(home / c.name, c.age);
    }
    // The real file is made just as old, so its name and not its age has to save it.
    age_file(path, std::chrono::seconds(120));
    remove_stale_temporaries(path, std::chrono::seconds(60));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(home / c.name), !c.removed);
    }
    EXPECT_EQ(read_file(path), "[]");
}

TEST(MeasureToml, refuses_keys_and_nesting_past_the_limit_and_sees_through_strings)
{
    // Builds a dotted key of the given number of parts: 3 gives "a.a.a".
    auto dotted = [](std::size_t parts) {
        std::string key = "a";
        for (std::size_t i = 1; i < parts; ++i)
            key += ".a";
        return key;
    };
    struct Case {
        const char* label;
        std::string text;
        // The line, counted from 1, where the limit is passed; nothing if the text stays within
        // it.
        std::optional<std::size_t> too_deep_line;
    };
    const Case kCases[] = {
        { "a key of 64 parts", dotted(64) + " = 1\n", std::nullopt },
        { "a key of 65 parts", "x = 1\n" + dotted(65) + " = 1\n", 2 },
        { "a table header of 65 parts", "[" + dotted(65) + "]\n", 1 },
        { "a key of 40000 parts", dotted(40000) + " = 1\n", 1 },
        { "63 nested arrays", "x = " + std::string(63, '[') + std::string(63, ']') + "\n", std::nullopt },
        { "65 nested arrays", "x = " + std::string(65, '[') + std::string(65, ']') + "\n", 1 },
        { "65 nested inline tables", "x = " + std::string(65, '{') + "\n", 1 },
        { "dots and brackets in strings", "x = \"" + dotted(100) + std::string(100, '[') + "\"\n", std::nullopt },
        { "in literal and multi-line strings", "x = '" + dotted(100) + "'\ny = \"\"\"\n" + std::string(100, '{') + "\n\"\"\"\nz = '''" + dotted(100) + "'''\n", std::nullopt },
        { "an escaped quote does not end a string", "x = \"\\\"" + dotted(100) + "\"\n", std::nullopt },
        { "in a comment", "# " + dotted(100) + "\n", std::nullopt },
        { "lines counted inside multi-line strings", "x = \"\"\"\n\n\"\"\"\n" + dotted(70) + " = 1\n", 4 },
        { "floats and dates", "x = [1.5, 2.5, 1979-05-27T07:32:00.999]\n", std::nullopt },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(measure_toml(c.text).too_deep_line, c.too_deep_line);
    }
}

TEST(MeasureToml, finds_where_the_tables_past_a_cap_start)
{
    // Three headers count: the plain one, the one with inner spaces and the indented one. The
    // "[[snippets]]" inside quotes is a value and must not.
    std::string text = "# pet\n[[snippets]]\ncommand = \"[[snippets]]\"\n[[ snippets ]]\ncommand = \"b\"\n  [[snippets]]\ncommand = \"c\"\n";
    auto shape = measure_toml(text, "snippets", 2);
    EXPECT_EQ(shape.tables, 3u);
    ASSERT_TRUE(shape.cut);
    // With a cap of 2 the cut is the offset where the third header's line starts, indentation
    // included, so the text before it ends on a whole line.
    EXPECT_EQ(text.substr(*shape.cut), "  [[snippets]]\ncommand = \"c\"\n");
    EXPECT_FALSE(measure_toml(text, "snippets", 3).cut);
}

TEST(UserFiles, a_fifo_a_device_or_an_oversized_file_in_place_of_each_is_skipped_at_once)
{
    enum class Hostile { Fifo, DevZero, Oversized };
    struct Reader {
        const char* name;
        // Plain function pointers suffice, as the lambdas in the table capture nothing.
        fs::path (*where)(const UserFolders&);
        std::size_t cap;
        // Reads the file and says whether what was read is the default.
        bool (*reads_default)(const UserFolders&);
    };
    const Reader kReaders[] = {
        { "config.toml", [](const UserFolders& app) { return *user_config_path(app); }, kMaxUserConfigBytes,
            [](const UserFolders& app) { return read_user_config(app).config == UserConfig {}; } },
        { "recent.json", [](const UserFolders& app) { return *recent_path(app); }, kMaxRecentBytes,
            [](const UserFolders& app) { return read_recent(app).empty(); } },
        { "settings.json", [](const UserFolders& app) { return *settings_path(app); }, kMaxSettingsBytes,
            [](const UserFolders& app) { return read_settings(app) == Settings {}; } },
        { "autostart entry", [](const UserFolders& app) { return *autostart_entry_path(app); }, kMaxAutostartEntryBytes,
            [](const UserFolders& app) { return !starts_at_login(app); } },
    };
    for (const auto& reader : kReaders) {
        for (Hostile hostile : { Hostile::Fifo, Hostile::DevZero, Hostile::Oversized }) {
            // The number in the trace is the enum's order: 0 Fifo, 1 DevZero, 2 Oversized.
            SCOPED_TRACE(std::string(reader.name) + " " + std::to_string(static_cast<int>(hostile)));
            // A new home for each pair, because mkfifo and create_symlink fail where a file
            // already stands.
            TempDir home;
            auto app = app_with({ { "HOME", home.path().string() } });
            fs::path path = reader.where(app);
            fs::create_directories(path.parent_path());
            switch (hostile) {
            case Hostile::Fifo:
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                break;
            case Hostile::DevZero:
                fs::create_symlink("/dev/zero", path);
                break;
            case Hostile::Oversized:
                // Valid in its own format up to the cap, then past it.
                write_file(path, std::string(reader.cap + 1, ' '));
                break;
            }
            EXPECT_TRUE(reader.reads_default(app));
        }
    }

    TempDir home;
    auto app = app_with({ { "HOME", home.path().string() } });
    auto config = *user_config_path(app);
    fs::create_directories(config.parent_path());
    std::string key = "editor";
    for (int i = 0; i < 40000; ++i)
        key += ".a";
    write_file(config, "terminal = [\"kitty\"]\n" + key + " = 1\n");
    auto deep = read_user_config(app);
    // Comparing the whole list also proves that the deep key gives one error and no others.
    EXPECT_EQ(deep.errors, std::vector<std::string> { "config.toml:2: too deeply nested" });
    ::unlink(config.c_str());
    ::mkfifo(config.c_str(), 0600);
    EXPECT_EQ(read_user_config(app).errors, std::vector<std::string> { "config.toml: cannot be read: not a regular file" });
}

