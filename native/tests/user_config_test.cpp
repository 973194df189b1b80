/*
 * Checks how the text of a user's settings becomes a UserConfig with a list of errors, and how a
 * program template from those settings becomes an argument list. Literal TOML goes straight to
 * parse_user_config, while read_user_config is run against temporary folders through an app built
 * from a made-up environment. The expand_template cases touch no files and compare whole argument
 * vectors. The last test feeds one ConfigErrorReport a sequence of loads, since what it prints
 * depends on what it was given before.
 */
#include "test_support.h"
#include "base/text.h"
#include "config/user_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace brindlewick;
using namespace brindlewick::testing;

TEST(UserConfig, reads_each_key_alone_and_lists_every_error)
{
    using Program = std::optional<ProgramTemplate>;
    // The expected config is filled by position: terminal, editor, file_manager, a fourth
    // optional, then the projects, history and snippets groups. A field put in the middle of
    // UserConfig shifts the later values in these rows.
    struct Case {
        const char* label;
        std::string text;
        UserConfig expected;
        std::vector<std::string> errors; // the start of each
    };
    const Case kCases[] = {
        { "the example", "terminal     = [\"kitty\", \"--directory\", \"{path}\"]\neditor       = [\"code\", \"--new-window\", \"{path}\"]\nfile_manager = [\"nautilus\", \"{path}\"]\n",
            { Program({ "kitty", "--directory", "{path}" }), Program({ "code", "--new-window", "{path}" }), Program({ "nautilus", "{path}" }) }, {} },
        { "an empty file", "", {}, {} },
        { "one key, the others stay the program's choice", "editor = [\"zed\"]", { std::nullopt, Program({ "zed" }), std::nullopt }, {} },
        { "an unknown key is named, with the known key it is closest to", "editr = [\"zed\"]\nterminal = [\"kitty\"]\n",
            { Program({ "kitty" }), std::nullopt, std::nullopt }, { "config.toml:1: unknown key `editr`; did you mean `editor`?" } },
        { "unknown keys and tables are named, and nothing else of them is read", "theme = \"dark\"\n[window]\nwidth = 3\n", {},
            { "config.toml:1: unknown key `theme`", "config.toml:2: unknown key `window`" } },
        { "a misspelt key of a table", "[projects]\ndpeth = 2\n", {}, { "config.toml:2: unknown key `projects.dpeth`; did you mean `projects.depth`?" } },
        { "a hotkey of 10 KB is not echoed whole", "hotkey = \"" + std::string(10000, 'q') + "\"\n", {},
            { "config.toml:1: expected `hotkey` to be a key such as" } },
        { "not TOML: nothing is read", "terminal = [\"kitty\"]\neditor = = 1\n", {}, { "config.toml:2: " } },
        { "a string where an array belongs: the other key stays", "terminal = [\"kitty\"]\n\neditor = \"code\"\n",
            { Program({ "kitty" }), std::nullopt, std::nullopt }, { "config.toml:3: expected `editor` to be a non-empty array of strings" } },
        { "a number inside the array", "file_manager = [\n  \"nautilus\",\n  3,\n]\n",
            {}, { "config.toml:3: expected `file_manager` to be a non-empty array of strings" } },
        { "an empty array", "editor = []", {}, { "config.toml:1: expected `editor` to be a non-empty array of strings" } },
        { "an empty program name", "editor = [\"\", \"{path}\"]", {}, { "config.toml:1: expected `editor`" } },
        { "a table where an array belongs", "[terminal]\nprogram = \"kitty\"\n", {}, { "config.toml:1: expected `terminal`" } },
        { "every wrong key is listed, the good one kept", "terminal = 1\neditor = [\"zed\"]\nfile_manager = []\n",
            { std::nullopt, Program({ "zed" }), std::nullopt },
            { "config.toml:1: expected `terminal`", "config.toml:3: expected `file_manager`" } },
        { "more projects folders, searched deeper", "[projects]\nroots = [\"~/work\", \"/srv/oss\", \"~\"]\ndepth = 3\n",
            { std::nullopt, std::nullopt, std::nullopt, std::nullopt, { { "~/work", "/srv/oss", "~" }, 3 } }, {} },
        { "depth alone", "[projects]\ndepth = 4\n", { std::nullopt, std::nullopt, std::nullopt, std::nullopt, { {}, 4 } }, {} },
        { "a depth out of range", "[projects]\ndepth = 5\n", {}, { "config.toml:2: expected `projects.depth` to be a whole number from 1 to 4" } },
        { "a depth of 0", "[projects]\ndepth = 0\n", {}, { "config.toml:2: expected `projects.depth`" } },
        { "a depth as text", "[projects]\ndepth = \"2\"\n", {}, { "config.toml:2: expected `projects.depth`" } },
        { "a relative root", "[projects]\nroots = [\"work\"]\n", {}, { "config.toml:2: expected `projects.roots` to be an array of absolute folders" } },
        { "~user is not expanded", "[projects]\nroots = [\"~ada/work\"]\n", {}, { "config.toml:2: expected `projects.roots`" } },
        { "roots as one text", "[projects]\nroots = \"~/work\"\n", {}, { "config.toml:2: expected `projects.roots`" } },
        { "projects as a value", "projects = 3\n", {}, { "config.toml:1: expected `projects` to be a table" } },
        { "a wrong depth: the roots stay", "[projects]\nroots = [\"~/work\"]\ndepth = 9\n",
            { std::nullopt, std::nullopt, std::nullopt, std::nullopt, { { "~/work" }, 1 } }, { "config.toml:3: expected `projects.depth`" } },
        { "history off, patterns to ignore, no suggestions", "[history]\nenabled = false\nignore = [\"*secret*\", \"ls\"]\n[snippets]\nsuggestions = false\n",
            { std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, { false, { "*secret*", "ls" } }, { false } }, {} },
        { "history switched as text", "[history]\nenabled = \"no\"\n", {}, { "config.toml:2: expected `history.enabled` to be true or false" } },
        { "an empty pattern: the switch stays", "[history]\nenabled = false\nignore = [\"\"]\n",
            { std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, { false, {} } }, { "config.toml:3: expected `history.ignore` to be an array of patterns" } },
        { "suggestions as a number", "[snippets]\nsuggestions = 0\n", {}, { "config.toml:2: expected `snippets.suggestions` to be true or false" } },
        { "history as a value", "history = true\n", {}, { "config.toml:1: expected `history` to be a table" } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        auto loaded = parse_user_config(c.text, "config.toml");
        EXPECT_EQ(loaded.config, c.expected);
        // Stops the test on a different count, because the loop below indexes both lists by the
        // same i.
        ASSERT_EQ(loaded.errors.size(), c.errors.size());
        for (std::size_t i = 0; i < c.errors.size(); ++i) {
            // Compares just the beginning, so a row may leave out the wording that follows. An
            // error shorter than the expected start gives a shorter substr and a plain mismatch,
            // not an exception.
            EXPECT_EQ(loaded.errors[i].substr(0, c.errors[i].size()), c.errors[i]) << loaded.errors[i];
            // Every error fits on one line of the popup.
            auto characters = std::count_if(loaded.errors[i].begin(), loaded.errors[i].end(), [](char byte) { return (byte & 0xC0) != 0x80; });
            // Counts characters rather than bytes by skipping UTF-8 continuation bytes, whose top
            // two bits are 10. For "é", 0xC3 & 0xC0 is 0xC0 and counts, 0xA9 & 0xC0 is 0x80 and
            // does not, which makes one. The row with the 10 KB hotkey would break this limit if
            // the value were repeated in the error.
            EXPECT_LE(static_cast<std::size_t>(characters), kMaxErrorLineCharacters) << loaded.errors[i];
        }
    }
}

TEST(UserConfig, a_missing_file_is_the_defaults_and_a_present_one_is_read_each_time)
{
    TempDir home;
    // With HOME alone in the environment, the path has to come from the .config folder under it.
    auto app = app_with({ { "HOME", home.path().string() } });
    auto path = user_config_path(app);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, home.path() / ".config/brindlewick/config.toml");

    // Read before the folder or the file exists: a missing file gives the defaults and is not an
    // error.
    auto missing = read_user_config(app);
    EXPECT_EQ(missing.config, UserConfig {});
    EXPECT_TRUE(missing.errors.empty());

    std::filesystem::create_directories(path->parent_path());
    write_file(*path, "editor = [\"code\"]\n");
    // Goes through the same app that found no file a moment ago, so a remembered first result
    // would fail here.
    EXPECT_EQ(read_user_config(app).config.editor, ProgramTemplate { "code" });
    write_file(*path, "editor = 5\n");
    auto broken = read_user_config(app);
    // The earlier editor "code" must not linger: a bad value falls back to the default, not to the
    // last good one.
    EXPECT_EQ(broken.config, UserConfig {});
    ASSERT_EQ(broken.errors.size(), 1u);
    // rfind with position 0 can match at the very start alone, which makes this a prefix test. The
    // message carries the bare file name, and the full path travels in the path field.
    EXPECT_EQ(broken.errors[0].rfind("config.toml:1: ", 0), 0u) << broken.errors[0];
    EXPECT_EQ(broken.path, *path);

    // The program never writes the file.
    EXPECT_EQ(read_file(*path), "editor = 5\n");
}

TEST(UserConfig, follows_xdg_config_home)
{
    TempDir config;
    // HOME leads nowhere on purpose: if it were preferred over XDG_CONFIG_HOME, no file would be
    // found and file_manager would stay unset.
    auto app = app_with({ { "HOME", "/nonexistent" }, { "XDG_CONFIG_HOME", config.path().string() } });
    std::filesystem::create_directories(config / "brindlewick");
    write_file(config / "brindlewick/config.toml", "file_manager = [\"thunar\"]");
    EXPECT_EQ(read_user_config(app).config.file_manager, ProgramTemplate { "thunar" });
}

TEST(ExpandTemplate, puts_the_path_in_place_or_last)
{
    using Argv = std::vector<std::string>;
    struct Case {
        const char* label;
        ProgramTemplate program;
        Argv expected;
    };
    // The space matters: the path has to stay a single argument, with no splitting or quoting.
    const std::string kPath = "/home/ann/my site";
    // One placeholder anywhere is enough to keep the path from being added at the end, as in the
    // foot row, where two arguments are filled in and none is appended. The match is exact and
    // case-sensitive, so "{PATH}" stays as it is and the path is appended.
    const Case kCases[] = {
        { "a placeholder argument", { "kitty", "--directory", "{path}" }, { "kitty", "--directory", kPath } },
        { "inside an argument, more than once", { "foot", "--working-directory={path}", "--title={path}!" },
            { "foot", "--working-directory=" + kPath, "--title=" + kPath + "!" } },
        { "no placeholder: the path comes last", { "code", "--new-window" }, { "code", "--new-window", kPath } },
        { "the program alone", { "nautilus" }, { "nautilus", kPath } },
        { "braces that are not the placeholder", { "x", "{pat}", "{PATH}" }, { "x", "{pat}", "{PATH}", kPath } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(expand_template(c.program, { kPath }), c.expected);
    }
    // A path that itself holds "{path}" is not expanded again.
    EXPECT_EQ(expand_template({ "x", "{path}" }, { "/a/{path}" }), (Argv { "x", "/a/{path}" }));
}

TEST(ExpandTemplate, puts_the_command_in_place_of_its_element_only_when_there_is_one)
{
    using Argv = std::vector<std::string>;
    struct Case {
        const char* label;
        ProgramTemplate program;
        // No command and an empty command are different inputs. With { "kitty", "{command}" }, an
        // empty one removes the element and gives { "kitty" }, while nullopt leaves the element as
        // text and appends the path.
        std::optional<Argv> command;
        Argv expected;
    };
    // The path is left out at the end when the command took the place of an element. With
    // "--x={command}" nothing is replaced, so the command is not used and "/p" is appended as
    // usual.
    const Case kCases[] = {
        { "in place, the path where it is asked for", { "kitty", "-d", "{path}", "{command}", "--x" }, Argv { "sh", "-c", "ls" },
            { "kitty", "-d", "/p", "sh", "-c", "ls", "--x" } },
        { "no path added beside a command", { "kitty", "{command}" }, Argv { "ls" }, { "kitty", "ls" } },
        { "an empty command leaves its element out", { "kitty", "{command}" }, Argv {}, { "kitty" } },
        { "only the first element", { "t", "{command}", "{command}" }, Argv { "ls" }, { "t", "ls", "{command}" } },
        { "without a command it is text", { "ed", "{command}" }, std::nullopt, { "ed", "{command}", "/p" } },
        { "inside an element it is text", { "t", "--x={command}" }, Argv { "ls" }, { "t", "--x={command}", "/p" } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(expand_template(c.program, { "/p", c.command }), c.expected);
    }
}

TEST(ConfigErrorReport, tells_each_set_of_errors_once)
{
    // One object is used for all five calls, because it has to remember which errors it has
    // already told.
    ConfigErrorReport report;
    LoadedConfig wrong { {}, { "config.toml:1: expected `editor` to be an array of strings" } };
    LoadedConfig fine {};
    ::testing::internal::CaptureStderr();
    // Of the five calls, the second and the fifth print. The third repeats the same errors and
    // stays silent, and the fourth, with no errors, clears what was remembered, so the fifth
    // counts as new again.
    report.report(fine);
    report.report(wrong);
    report.report(wrong);
    report.report(fine);
    report.report(wrong);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
        "brindlewick: config.toml:1: expected `editor` to be an array of strings\n"
        "brindlewick: config.toml:1: expected `editor` to be an array of strings\n")
        << "told again only after the file changed";
}
