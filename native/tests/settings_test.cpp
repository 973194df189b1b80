/*
 * Checks how the one stored setting, the projects folder, travels between a UserFolders handle and
 * settings.json on disk. Handles get their environment from a lambda, except in the death test,
 * which changes the process environment inside a child. The path tests fix where the file belongs,
 * the parse and serialize tests fix its text, and the rest run get_projects_root and
 * set_projects_root against a temporary home. Reading answers the failures tried here with an
 * absent value, while saving reports an error with the file and the system's reason.
 */
#include "config/settings.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace brindlewick;
using namespace brindlewick::testing;

namespace {

// An UserFolders whose environment points at a temporary home.
UserFolders handle_for(const TempDir& home, DataDirRule rule = DataDirRule::Linux)
{
    // Copied into the lambda below, because the handle can call it after this function has
    // returned; a capture by reference would dangle.
    std::string home_path = home.path().string();
    return UserFolders(kIdentifier, rule, [home_path](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "HOME")
            return home_path;
        // Any other variable reads as unset, so an XDG_DATA_HOME on the machine that runs the
        // tests cannot move the folder away from data_dir().
        return std::nullopt;
    });
}

// Spelled out by hand instead of asked from the handle, so a wrong folder in the code under test
// shows up as a missing file here. It matches only handles with the Linux rule and no
// XDG_DATA_HOME, which is what handle_for gives by default.
std::filesystem::path data_dir(const TempDir& home)
{
    return home / ".local/share/dev.brindlewick.app";
}

}

// The rule is an argument and not a property of the build, so the macOS row runs on Linux too.
// That row sets XDG_DATA_HOME to "/data" and still expects the Library folder: the variable counts
// under the Linux rule only.
TEST(SettingsPath, follows_the_platform_rule_for_the_app_data_folder)
{
    struct Case {
        const char* label;
        DataDirRule rule;
        // nullopt stands for an unset variable, which the lambda below keeps apart from one set to
        // empty text.
        std::optional<std::string> home;
        std::optional<std::string> xdg_data_home;
        std::string expected;
    };
    const Case kCases[] = {
        { "linux, HOME", DataDirRule::Linux, "/home/ann", std::nullopt, "/home/ann/.local/share/dev.brindlewick.app" },
        { "linux, absolute XDG_DATA_HOME wins", DataDirRule::Linux, "/home/ann", "/data", "/data/dev.brindlewick.app" },
        { "linux, relative XDG_DATA_HOME is ignored", DataDirRule::Linux, "/home/ann", "rel/data", "/home/ann/.local/share/dev.brindlewick.app" },
        { "linux, empty XDG_DATA_HOME is ignored", DataDirRule::Linux, "/home/ann", "", "/home/ann/.local/share/dev.brindlewick.app" },
        { "macos", DataDirRule::MacOS, "/Users/ann", "/data", "/Users/ann/Library/Application Support/dev.brindlewick.app" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        UserFolders app(kIdentifier, c.rule, [&](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "HOME")
                return c.home;
            if (std::string_view(name) == "XDG_DATA_HOME")
                return c.xdg_data_home;
            return std::nullopt;
        });
        auto dir = app.app_data_dir();
        // ASSERT and not EXPECT, because the next line dereferences the result.
        ASSERT_TRUE(dir.has_value());
        EXPECT_EQ(dir->string(), c.expected);
    }
}

// xdg_home gives the bare base folder, with no app identifier added: XDG_STATE_HOME=/st yields
// "/st", where app_data_dir would go one level deeper. An unset, empty or relative value falls
// back to the default below HOME.
TEST(SettingsPath, xdg_homes_follow_their_variable_when_absolute)
{
    struct Case {
        const char* label;
        XdgHome kind;
        // The one name besides HOME that the lambda answers. If a kind looked up another kind's
        // variable it would find it unset, take the default, and fail the rows with an absolute
        // value.
        const char* variable;
        std::optional<std::string> value;
        std::string expected;
    };
    const Case kCases[] = {
        { "config default", XdgHome::Config, "XDG_CONFIG_HOME", std::nullopt, "/home/ann/.config" },
        { "config absolute", XdgHome::Config, "XDG_CONFIG_HOME", "/cfg", "/cfg" },
        { "config relative is ignored", XdgHome::Config, "XDG_CONFIG_HOME", "cfg", "/home/ann/.config" },
        { "data default", XdgHome::Data, "XDG_DATA_HOME", "", "/home/ann/.local/share" },
        { "state default", XdgHome::State, "XDG_STATE_HOME", std::nullopt, "/home/ann/.local/state" },
        { "state absolute", XdgHome::State, "XDG_STATE_HOME", "/st", "/st" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        UserFolders app(kIdentifier, DataDirRule::Linux, [&](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "HOME")
                return "/home/ann";
            if (std::string_view(name) == c.variable)
                return c.value;
            return std::nullopt;
        });
        auto dir = app.xdg_home(c.kind);
        ASSERT_TRUE(dir.has_value());
        EXPECT_EQ(dir->string(), c.expected);
    }
}

// An empty HOME counts as no HOME. The folder then depends on the account that runs the test, so
// only its shape is checked: absolute, and ending in the app identifier.
TEST(SettingsPath, empty_home_falls_back_to_the_user_database)
{
    UserFolders app(kIdentifier, DataDirRule::Linux, [](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "HOME")
            return "";
        return std::nullopt;
    });
    auto dir = app.app_data_dir();
    ASSERT_TRUE(dir.has_value());
    EXPECT_TRUE(dir->is_absolute());
    EXPECT_EQ(dir->filename(), "dev.brindlewick.app");
}

TEST(SettingsPathDeathTest, no_home_folder_at_all_is_an_error_and_reads_as_the_default)
{
    // Inside the child the process runs as a uid that the user database
    // does not know, with HOME empty.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to an unknown uid";
    // EXPECT_EXIT runs the block in a child process, so the changed environment and uid do not
    // reach later tests. The exit code tells which step went wrong: 3 when the uid could not be
    // switched, 4 when a path was found or the settings were not the default. Leaving with 4 also
    // keeps path.error() from being read on a successful result. Code 0 is not enough by itself,
    // as the text printed to stderr must match too.
    EXPECT_EXIT(
        {
            ::setenv("HOME", "", 1);
            ::unsetenv("XDG_DATA_HOME");
            if (::setuid(54321) != 0)
                std::_Exit(3);
            UserFolders app(kIdentifier, DataDirRule::Linux);
            auto path = settings_path(app);
            if (path || read_settings(app) != Settings {})
                std::_Exit(4);
            std::fprintf(stderr, "%s\n", path.error().message.c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "failed to get app data dir: ");
}

// Reading has a side effect: it creates the app data folder, though not the file. An absent value
// therefore does not mean that the disk was left untouched.
TEST(Settings, first_run_reads_absent_and_leaves_an_empty_app_data_folder)
{
    TempDir home;
    auto app = handle_for(home);
    EXPECT_EQ(get_projects_root(app), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(data_dir(home)));
    EXPECT_FALSE(std::filesystem::exists(data_dir(home) / "settings.json"));
}

TEST(Settings, writes_the_exact_three_line_form_and_reads_it_back)
{
    struct Case {
        const char* label;
        std::string path;
        std::string expected_file;
    };
    const Case kCases[] = {
        { "plain folder", "/home/ann/code", "{\n  \"projects_root\": \"/home/ann/code\"\n}" },
        { "quote, backslash, tab", "/a\"b\\c\td", "{\n  \"projects_root\": \"/a\\\"b\\\\c\\td\"\n}" },
        { "other controls", std::string("x\b\f\n\r\x01\x1f", 7), "{\n  \"projects_root\": \"x\\b\\f\\n\\r\\u0001\\u001f\"\n}" },
        { "non-ASCII, solidus and DEL unescaped", "/Users/zoë/プロ\x7f", "{\n  \"projects_root\": \"/Users/zoë/プロ\x7f\"\n}" },
        { "empty text stays a string", "", "{\n  \"projects_root\": \"\"\n}" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        // A new home for each row, so a file from the row before cannot stand in for a write that
        // did not happen.
        TempDir home;
        auto app = handle_for(home);
        ASSERT_TRUE(set_projects_root(app, c.path).has_value());
        EXPECT_EQ(read_file(data_dir(home) / "settings.json"), c.expected_file);
        // A new handle proves the value comes from the file, not from memory.
        EXPECT_EQ(get_projects_root(handle_for(home)), c.path);
    }
}

TEST(Settings, absent_record_is_written_as_null)
{
    EXPECT_EQ(serialize_settings({}), "{\n  \"projects_root\": null\n}");
    // 23 bytes surround the value: 21 up to and including the space after the colon, and 2 for the
    // line break and brace at the end. The word null adds 4, which makes 27.
    EXPECT_EQ(serialize_settings({}).size(), 23u + 4);
}

// The value counts when the text is one valid JSON document that is either an object with exactly
// one top-level "projects_root" holding a string, or an array of exactly one string. A repeated
// key voids the value even when both copies agree, because neither copy is preferred.
TEST(Settings, reads_only_the_accepted_form)
{
    struct Case {
        const char* label;
        std::string text;
        // Malformed text, a missing key, null and a value of the wrong type all give nullopt, so a
        // caller cannot tell them apart.
        std::optional<std::string> expected;
    };
    // Numbers such as 1e999 are valid JSON that a double cannot hold, so they must not spoil a
    // good value in another member; a 1 with 400 zeros is the same case without an exponent. The
    // NUL row passes its length, 22 characters and the NUL, since the literal would otherwise end
    // before it. The last row nests 100000 arrays, which a parser using a stack frame for each
    // level might not survive.
    const Case kCases[] = {
        { "written form", "{\n  \"projects_root\": \"/p\"\n}", "/p" },
        { "whitespace around", " \t\r\n{\"projects_root\":\"/p\"} \n", "/p" },
        { "empty object", "{}", std::nullopt },
        { "null value", "{\"projects_root\": null}", std::nullopt },
        { "other case of the key", "{\"Projects_root\": \"/p\"}", std::nullopt },
        { "other members are skipped, even repeated", "{\"a\":1,\"projects_root\":\"/p\",\"a\":[{\"projects_root\":2}]}", "/p" },
        { "nested key does not count", "{\"x\":{\"projects_root\":\"/q\"}}", std::nullopt },
        { "duplicate key", "{\"projects_root\":\"/p\",\"projects_root\":\"/p\"}", std::nullopt },
        { "duplicate key, first null", "{\"projects_root\":null,\"projects_root\":\"/p\"}", std::nullopt },
        { "number value", "{\"projects_root\": 5}", std::nullopt },
        { "boolean value", "{\"projects_root\": true}", std::nullopt },
        { "array value", "{\"projects_root\": [\"/p\"]}", std::nullopt },
        { "object value", "{\"projects_root\": {}}", std::nullopt },
        { "one-element array of a string", "[\"/p\"]", "/p" },
        { "one-element array of null", "[null]", std::nullopt },
        { "one-element array of a number", "[1]", std::nullopt },
        { "one-element array of an array", "[[\"/p\"]]", std::nullopt },
        { "empty array", "[]", std::nullopt },
        { "two strings", "[\"/p\",\"/q\"]", std::nullopt },
        { "top-level string", "\"/p\"", std::nullopt },
        { "top-level null", "null", std::nullopt },
        { "top-level number", "42", std::nullopt },
        { "text after the value", "{\"projects_root\":\"/p\"}x", std::nullopt },
        { "second value after the first", "{\"projects_root\":\"/p\"}{}", std::nullopt },
        { "byte-order mark", "\xEF\xBB\xBF{\"projects_root\":\"/p\"}", std::nullopt },
        { "invalid UTF-8 in the value", "{\"projects_root\":\"/p\xff\"}", std::nullopt },
        { "invalid UTF-8 outside strings", "{\"projects_root\":\"/p\"}\xff", std::nullopt },
        { "lone surrogate escape", "{\"projects_root\":\"\\ud800\"}", std::nullopt },
        { "escaped value", "{\"projects_root\":\"\\u00e9\\t\\/\"}", "é\t/" },
        { "comment", "{\"projects_root\":\"/p\"} // note", std::nullopt },
        { "NUL byte", std::string("{\"projects_root\":\"/p\"}\0", 23), std::nullopt },
        { "truncated", "{\"projects_root\":\"/p", std::nullopt },
        { "empty file", "", std::nullopt },
        { "number beyond a double in another member", "{\"projects_root\": \"/p\", \"x\": 1e999}", "/p" },
        { "such numbers anywhere else, either sign", "{\"x\": [-1e999, {\"y\": 1" + std::string(400, '0') + "}], \"projects_root\": \"/p\", \"z\": 2.5E+400}", "/p" },
        { "a tiny number is fine", "{\"x\": 1e-999, \"projects_root\": \"/p\"}", "/p" },
        { "number beyond a double as the value", "{\"projects_root\": 1e999}", std::nullopt },
        { "such a number after the duplicate check", "{\"projects_root\": \"/p\", \"x\": 1e999, \"projects_root\": \"/p\"}", std::nullopt },
        { "such a number inside a string is text", "{\"x\": \"\\\" 1e999\", \"projects_root\": \"1e999\"}", "1e999" },
        { "such a number where no value may be", "{\"x\": --1e999, \"projects_root\": \"/p\"}", std::nullopt },
        { "such a number at the top", "1e999", std::nullopt },
        { "deep nesting elsewhere", "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"projects_root\":\"/p\"}", "/p" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(parse_settings(c.text).projects_root, c.expected);

        // The same text then goes through a real file, so reading from disk must not change the
        // outcome, for instance by stopping at the NUL byte. The folder is made by hand because no
        // handle has been used yet that could create it.
        TempDir home;
        std::filesystem::create_directories(data_dir(home));
        write_file(data_dir(home) / "settings.json", c.text);
        EXPECT_EQ(get_projects_root(handle_for(home)), c.expected);
    }
}

// A name that is not UTF-8 is refused and not repaired, since a repaired path would name a
// different folder. The row with a real U+FFFD rules out a check that converts first and then
// looks for replacement characters. In the cut row, e3 83 lacks the third byte that e3 announces.
TEST(Settings, a_picked_folder_must_have_a_utf8_path)
{
    struct Case {
        const char* label;
        std::string bytes;
        // nullopt means that the name must be refused.
        std::optional<std::string> stored;
    };
    const Case kCases[] = {
        { "plain", "/home/ann/code", "/home/ann/code" },
        { "non-ASCII", "/home/zoë/プロ", "/home/zoë/プロ" },
        { "a replacement character that is really there", "/a\uFFFDb", "/a\uFFFDb" },
        { "Latin-1 byte", "/home/zo\xeb", std::nullopt },
        { "cut sequence", "/x/\xe3\x83", std::nullopt },
        { "overlong slash", "/x\xc0\xaf", std::nullopt },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        auto path = projects_root_from_file_name(c.bytes);
        if (c.stored) {
            ASSERT_TRUE(path.has_value());
            EXPECT_EQ(*path, *c.stored);
        } else {
            ASSERT_FALSE(path.has_value());
            EXPECT_NE(path.error().message.find("not valid UTF-8"), std::string::npos) << path.error().message;
        }
    }
}

// Saving replaces the whole text and does not merge into it, so "theme" is gone after the write
// although the read before it accepted the same file.
TEST(Settings, a_write_drops_other_members)
{
    TempDir home;
    auto app = handle_for(home);
    std::filesystem::create_directories(data_dir(home));
    write_file(data_dir(home) / "settings.json", "{\"theme\":\"dark\",\"projects_root\":\"/old\"}");
    EXPECT_EQ(get_projects_root(app), "/old");
    ASSERT_TRUE(set_projects_root(app, "/new").has_value());
    EXPECT_EQ(read_file(data_dir(home) / "settings.json"), "{\n  \"projects_root\": \"/new\"\n}");
}

TEST(Settings, unreadable_places_read_as_absent)
{
    TempDir home;
    auto app = handle_for(home);
    // A folder takes the place of the file. The save must fail and leave that folder standing, and
    // must not clear it away to make room.
    std::filesystem::create_directories(data_dir(home) / "settings.json");
    EXPECT_EQ(get_projects_root(app), std::nullopt);
    auto saved = set_projects_root(app, "/p");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message, "cannot save the settings to " + (data_dir(home) / "settings.json").string() + ": Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory(data_dir(home) / "settings.json"));
}

TEST(Settings, a_read_only_settings_file_keeps_its_value)
{
    TempDir home;
    auto app = handle_for(home);
    ASSERT_TRUE(set_projects_root(app, "/kept").has_value());
    auto file = data_dir(home) / "settings.json";
    // Replacing a file by renaming another over it needs write permission on the folder only, so
    // the mode of the file itself has to be respected separately. There is no skip for root, whom
    // mode bits alone would not stop: the refusal is expected there as well.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    auto saved = set_projects_root(app, "/other");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message, "cannot save the settings to " + file.string() + ": Permission denied");
    EXPECT_EQ(get_projects_root(app), "/kept");
    EXPECT_EQ(read_file(file), "{\n  \"projects_root\": \"/kept\"\n}");
}

// The mode is narrowed to 0600 between two writes. If the second write puts a new file in place,
// that file must take over this mode and not the default one, or a private file would become
// readable to others.
TEST(Settings, a_write_leaves_no_temporary_file_and_keeps_the_file_mode)
{
    TempDir home;
    auto app = handle_for(home);
    ASSERT_TRUE(set_projects_root(app, "/a").has_value());
    auto file = data_dir(home) / "settings.json";
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(set_projects_root(app, "/b").has_value());
    EXPECT_EQ(get_projects_root(app), "/b");
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The one entry is settings.json itself; a temporary file left behind would make it two.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(data_dir(home)))
        ++entries;
    EXPECT_EQ(entries, 1);
}

// The folder cannot be created here, yet the error still names the full path of settings.json, and
// the obstacle keeps its content after both a read and a failed save.
TEST(Settings, an_app_data_folder_that_cannot_be_created_reads_default_and_writes_nothing)
{
    TempDir home;
    // A file where the ".local" folder should be.
    write_file(home / ".local", "not a folder");
    auto app = handle_for(home);
    EXPECT_EQ(get_projects_root(app), std::nullopt);
    auto saved = set_projects_root(app, "/p");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message, "cannot save the settings to " + (data_dir(home) / "settings.json").string() + ": Not a directory");
    EXPECT_EQ(get_projects_root(app), std::nullopt);
    EXPECT_EQ(read_file(home / ".local"), "not a folder");
}
