/*
 * Checks the way of a snippet from files on disk to JSON, and of a new snippet back into a file.
 * parse_cheat and parse_pet turn text into snippets; scan_snippet_places finds the files, and
 * read_snippet_files merges them into a SnippetLibrary of categories and notes. SnippetCache keeps
 * that library and raises its version when the files change, and snippet_library_json writes it
 * out. append_snippet adds to my.cheat, and several tests read the result with parse_cheat, so
 * writer and reader must agree on trimming, size limit and accepted bytes.
 */
#include "snippets/snippet_library.h"
#include "snippets/snippets.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace brindlewick;
using namespace brindlewick::testing;
namespace fs = std::filesystem;

namespace {

// __FILE__ is the path the compiler was given, so the source tree must still be in place when the
// tests run.
const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures" / "snippets";

// Leaves the suggestions empty. Expected snippets that have some are spelled out as Snippet { ...
// } with a fourth member.
Snippet snippet(std::string description, std::string command, std::vector<std::string> tags = {})
{
    return { std::move(description), std::move(command), std::move(tags) };
}

// The names of the categories and the commands in each, for compact comparisons.
std::vector<std::pair<std::string, std::vector<std::string>>> outline(const SnippetLibrary& library)
{
    // A list of pairs and not a map, because the order of the categories is part of what the tests
    // compare, and a name that appears twice must stay visible.
    std::vector<std::pair<std::string, std::vector<std::string>>> result;
    for (const auto& group : library.categories) {
        std::vector<std::string> commands;
        for (const auto& item : group.snippets)
            commands.push_back(item.command);
        result.emplace_back(group.name, commands);
    }
    return result;
}

}

// The first character of a line decides its meaning: % opens a group, whose comma-separated words
// become the tags of its snippets, # describes the next command, ; and @ lines are dropped, and $
// suggests values for a placeholder. Lines before any header go to a group with the name passed in
// and get no tags. Groups without a command, and descriptions without one, vanish.
TEST(ParseCheat, reads_groups_descriptions_and_commands)
{
    struct Case {
        const char* label;
        std::string text;
        std::vector<SnippetGroup> expected;
    };
    // In the row about sections, `cp <src> <dst>` ends up with one suggestion, "ls" for src. The
    // second src line comes too late, and the dst line stands in section b. There it has no effect
    // either, since `cat <src>` has no such placeholder, and src in turn gets nothing from section
    // a.
    const Case kCases[] = {
        { "one group", "% git, vcs\n# Status\ngit status\n", { { "git, vcs", { snippet("Status", "git status", { "git", "vcs" }) } } } },
        { "lines outside any group go to the file's group", "# Hello\necho hi\n% later\n# Bye\necho bye\n",
            { { "notes", { snippet("Hello", "echo hi") } }, { "later", { snippet("Bye", "echo bye", { "later" }) } } } },
        { "a command without a description", "% g\nls -la\n", { { "g", { snippet("", "ls -la", { "g" }) } } } },
        { "comments and tags are kept out; a `$` line suggests values for its placeholder only",
            "% g\n; a comment\n# List\n@ other\n$ dir: ls -d */\nls <dir>\n$ x: echo 1\n",
            { { "g", { Snippet { "List", "ls <dir>", { "g" }, { Suggestion { "dir", "ls -d */", {}, {} } } } } } } },
        { "a `$` line counts in its own section, before or after the snippet, the first of a name",
            "% a\ncp <src> <dst>\n$ src: ls\n$ src: find .\n% b\n$ dst: echo b\ncat <src>\n",
            { { "a", { Snippet { "", "cp <src> <dst>", { "a" }, { Suggestion { "src", "ls", {}, {} } } } } },
                { "b", { snippet("", "cat <src>", { "b" }) } } } },
        { "a command joined while its lines end in a backslash", "% g\n# Long\nfind . \\\n  -name x \\\n  -print\necho next\n",
            { { "g", { snippet("Long", "find . \\\n  -name x \\\n  -print", { "g" }), snippet("", "echo next", { "g" }) } } } },
        { "a backslash on the last line ends the command", "% g\n# Cut\necho a \\", { { "g", { snippet("Cut", "echo a \\", { "g" }) } } } },
        { "Windows line ends and a byte order mark", "\xEF\xBB\xBF% g\r\n# W\r\nver\r\n", { { "g", { snippet("W", "ver", { "g" }) } } } },
        { "an empty file", "", {} },
        { "only comments", "; one\n;two\n\n", {} },
        { "a header followed by comments only shows nothing", "% empty\n; nothing\n% full\nls\n", { { "full", { snippet("", "ls", { "full" }) } } } },
        { "a description without a command", "% g\n# Orphan\n", {} },
        { "an empty header takes the file's group", "%\n# X\nx\n", { { "notes", { snippet("X", "x") } } } },
        { "indented lines", "  % g\n   # Desc  \n    cmd --flag  \n", { { "g", { snippet("Desc", "cmd --flag", { "g" }) } } } },
        { "a group named twice in one file stays two runs", "% a\nx\n% b\ny\n% a\nz\n",
            { { "a", { snippet("", "x", { "a" }) } }, { "b", { snippet("", "y", { "b" }) } }, { "a", { snippet("", "z", { "a" }) } } } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        // "notes" stands in for the file's own group name, which the rows without a header, or
        // with an empty one, expect back.
        EXPECT_EQ(parse_cheat(c.text, "notes"), c.expected);
    }
}

// Fields hold each name once, in order of first appearance; parts hold the literal text and, for
// each placeholder, the index of its field. `<a> <b=2> <a=1>` gives a as field 0 and b as field 1,
// and the last placeholder fills a's empty default with "1" and refers to field 0 again. One value
// typed for a thus goes to both places.
TEST(SplitPlaceholders, finds_names_defaults_and_leaves_other_angle_brackets)
{
    struct Case {
        const char* label;
        const char* command;
        std::vector<PlaceholderField> fields;
        std::vector<CommandPart> parts;
    };
    using P = PlaceholderRef;
    // Angle brackets that do not form a whole placeholder must stay literal text, and unbroken:
    // `cmd <<EOF 2>&1 < in.txt` comes back as a single part, so shell redirections survive.
    const Case kCases[] = {
        { "none", "git status", {}, { std::string("git status") } },
        { "one", "ssh <host>", { { "host", "" } }, { std::string("ssh "), P { 0 } } },
        { "with a default", "ping -c 3 <host=8.8.8.8>", { { "host", "8.8.8.8" } }, { std::string("ping -c 3 "), P { 0 } } },
        { "repeated name is one field; a later default fills an empty one", "<a> <b=2> <a=1>", { { "a", "1" }, { "b", "2" } },
            { P { 0 }, std::string(" "), P { 1 }, std::string(" "), P { 0 } } },
        { "the first default wins", "<a=x><a=y>", { { "a", "x" } }, { P { 0 }, P { 0 } } },
        { "names take letters, digits, low line and hyphen", "<my_host-2>", { { "my_host-2", "" } }, { P { 0 } } },
        { "a default may hold spaces and =", "<q=a = b>", { { "q", "a = b" } }, { P { 0 } } },
        { "an empty default", "<q=>", { { "q", "" } }, { P { 0 } } },
        { "left open", "cat <name", {}, { std::string("cat <name") } },
        { "a default left open", "echo <name=abc", {}, { std::string("echo <name=abc") } },
        { "a default does not run over a line break", "a <n=x\n> b", {}, { std::string("a <n=x\n> b") } },
        { "redirections and here documents", "cmd <<EOF 2>&1 < in.txt", {}, { std::string("cmd <<EOF 2>&1 < in.txt") } },
        { "an empty name", "a <> b <=x>", {}, { std::string("a <> b <=x>") } },
        { "a name with other characters", "<a.b> <a b>", {}, { std::string("<a.b> <a b>") } },
        { "text around and unicode", "é<x>ü", { { "x", "" } }, { std::string("é"), P { 0 }, std::string("ü") } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        auto split = split_placeholders(c.command);
        EXPECT_EQ(split.fields, c.fields);
        EXPECT_EQ(split.parts, c.parts);
    }
}

// Only text that is not valid TOML is an error. Entries of the wrong shape are passed over without
// a word: a command of 42 drops its table, a tag of 1 drops that tag alone, and `snippets = 3`
// gives an empty list.
TEST(ParsePet, reads_snippet_tables_and_reports_toml_errors)
{
    struct Case {
        const char* label;
        std::string text;
        std::vector<Snippet> expected;
        const char* error;
    };
    // In the multi-line row TOML itself drops the line break right after the opening quotes, but
    // keeps the one after "echo a". The expected command has neither, so the parser must trim it.
    const Case kCases[] = {
        { "two snippets", "[[snippets]]\ndescription = \"Ping\"\ncommand = \"ping <h=1.1.1.1>\"\ntag = [\"net\", \"x\"]\noutput = \"\"\n"
                          "[[snippets]]\ndescription = \"Disk\"\ncommand = \"df -h\"\n",
            { snippet("Ping", "ping <h=1.1.1.1>", { "net", "x" }), snippet("Disk", "df -h") }, nullptr },
        { "multi-line string command", "[[snippets]]\ndescription = \"M\"\ncommand = '''\necho a\n'''\n", { snippet("M", "echo a") }, nullptr },
        { "a table without a command is left out", "[[snippets]]\ndescription = \"No\"\n[[snippets]]\ncommand = 42\n[[snippets]]\ncommand = \"ok\"\n",
            { snippet("", "ok") }, nullptr },
        { "tags that are not texts are left out", "[[snippets]]\ncommand = \"c\"\ntag = [1, \"t\"]\n", { snippet("", "c", { "t" }) }, nullptr },
        { "an empty file", "", {}, nullptr },
        { "no snippets array", "title = \"x\"\n", {}, nullptr },
        { "snippets of the wrong type", "snippets = 3\n", {}, nullptr },
        { "unterminated string", "[[snippets]]\ndescription = \"open\ncommand = \"ls\"\n", {}, "not valid TOML (line 2)" },
        { "duplicate key", "[[snippets]]\ncommand = \"a\"\ncommand = \"b\"\n", {}, "not valid TOML (line 3)" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        auto parsed = parse_pet(c.text);
        if (c.error) {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error().message, c.error);
        } else {
            ASSERT_TRUE(parsed) << parsed.error().message;
            EXPECT_EQ(parsed->snippets, c.expected);
        }
    }
}

// A NUL byte is valid UTF-8 and still does not count as text here. The other refused rows break
// the encoding: E2 82 is the euro sign without its last byte, C0 AF spells a slash in two bytes,
// ED A0 80 would be U+D800, and F4 90 80 80 would be U+110000, one past the last code point.
TEST(SnippetText, tells_utf8_text_from_other_bytes)
{
    struct Case {
        const char* label;
        std::string bytes;
        bool text;
    };
    const Case kCases[] = {
        { "ascii", "echo hi\n", true },
        { "two, three and four byte characters", "é € 📝", true },
        { "a NUL byte", std::string("a\0b", 3), false },
        { "a lone continuation byte", "\x80", false },
        { "a cut character", "\xE2\x82", false },
        { "an overlong form", "\xC0\xAF", false },
        { "a surrogate", "\xED\xA0\x80", false },
        { "beyond U+10FFFF", "\xF4\x90\x80\x80", false },
        { "Latin-1", "caf\xE9", false },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(is_utf8_text(c.bytes), c.text);
    }
}

// All rows share one home, so each pass of the loop has to set up pet's config afresh.
TEST(SnippetPlaces, follow_the_environment)
{
    TempDir home;
    struct Case {
        const char* label;
        std::map<std::string, std::string> environment;
        // Empty means that there is no config file at all.
        std::string pet_config_text;
        fs::path user_folder;
        std::vector<fs::path> navi_folders;
        fs::path pet_file;
    };
    const fs::path h = home.path();
    // NAVI_PATH replaces the default folder and does not add to it. "/a::/b/c:" splits into four
    // entries, two of them empty, which leaves "/a" and "/b/c". A pet config that does not parse
    // is treated like a missing one, so the default file is used and no error comes back.
    const Case kCases[] = {
        { "defaults under HOME", { { "HOME", h } }, "", h / ".config/brindlewick/snippets", { h / ".local/share/navi/cheats" }, h / ".config/pet/snippet.toml" },
        { "XDG folders", { { "HOME", h }, { "XDG_CONFIG_HOME", h / "c" }, { "XDG_DATA_HOME", h / "d" } }, "", h / "c/brindlewick/snippets",
            { h / "d/navi/cheats" }, h / "c/pet/snippet.toml" },
        { "NAVI_PATH, empty entries skipped", { { "HOME", h }, { "NAVI_PATH", "/a::/b/c:" } }, "", h / ".config/brindlewick/snippets", { "/a", "/b/c" },
            h / ".config/pet/snippet.toml" },
        { "an empty NAVI_PATH counts as unset", { { "HOME", h }, { "NAVI_PATH", "" } }, "", h / ".config/brindlewick/snippets",
            { h / ".local/share/navi/cheats" }, h / ".config/pet/snippet.toml" },
        { "pet's config names the file", { { "HOME", h } }, "[General]\n  snippetfile = \"/srv/pets.toml\"\n", h / ".config/brindlewick/snippets",
            { h / ".local/share/navi/cheats" }, "/srv/pets.toml" },
        { "pet's config with a home-relative file", { { "HOME", h } }, "[General]\nsnippetfile = \"~/notes/pet.toml\"\n",
            h / ".config/brindlewick/snippets", { h / ".local/share/navi/cheats" }, h / "notes/pet.toml" },
        { "pet's config that does not parse", { { "HOME", h } }, "[General\n", h / ".config/brindlewick/snippets", { h / ".local/share/navi/cheats" },
            h / ".config/pet/snippet.toml" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        auto app = app_with(c.environment);
        // Asked from the handle, because the row with XDG folders moves the config folder from
        // .config to "c".
        auto config = *app.xdg_home(XdgHome::Config);
        // Removes the config of an earlier row, which would otherwise still name its file for the
        // rows that expect the default.
        fs::remove_all(config / "pet");
        if (!c.pet_config_text.empty()) {
            fs::create_directories(config / "pet");
            write_file(config / "pet/config.toml", c.pet_config_text);
        }
        auto places = snippet_places(app);
        ASSERT_TRUE(places);
        EXPECT_EQ(places->user_folder, c.user_folder);
        EXPECT_EQ(places->navi_folders, c.navi_folders);
        EXPECT_EQ(places->pet_file, c.pet_file);
    }
}

// Copies the fixture files into a fresh home laid out as the places expect,
// with the troublesome entries that are not kept in the source tree.
class SnippetLibraryTest : public ::testing::Test {
protected:
    // The places come first, as the copies below go to the folders they name. With no NAVI_PATH
    // set there is one navi folder, so index 0 exists.
    void SetUp() override
    {
        places = *snippet_places(app);
        fs::create_directories(places.user_folder);
        fs::create_directories(places.navi_folders[0]);
        fs::create_directories(places.pet_file.parent_path());
        // The target folder exists already, so fs::copy puts the contents of the fixture folder
        // into it and not a folder named "user".
        fs::copy(kFixtures / "user", places.user_folder, fs::copy_options::recursive);
        fs::copy(kFixtures / "navi", places.navi_folders[0], fs::copy_options::recursive);
        fs::copy_file(kFixtures / "pet/snippet.toml", places.pet_file);

        // Two links that point at each other: both names are listed in the folder, but neither can
        // be opened. This gives a read failure that also works for root, unlike one made with
        // permissions.
        fs::create_symlink("loop_b.cheat", places.user_folder / "loop_a.cheat");
        fs::create_symlink("loop_a.cheat", places.user_folder / "loop_b.cheat");
        // A folder whose name ends like a cheat sheet. It must not be read as a file, entered or
        // mentioned in the notes.
        fs::create_directory(places.user_folder / "folder.cheat");
        write_file(places.user_folder / "folder.cheat/inside.cheat", "% hidden\nnever shown\n");
        write_file(places.user_folder / "notes.txt", "% not a cheat sheet\nls\n");
        // The limit is exceeded by the two lines in front, 7 and 4 bytes, so the file is 11 bytes
        // too large.
        write_file(places.user_folder / "huge.cheat", "% huge\n# x\n" + std::string(kMaxSnippetFileBytes, 'x'));
        // Sub-folders of a navi folder are searched, but the expected outline leaves out this
        // hidden one.
        fs::create_directories(places.navi_folders[0] / ".git");
        write_file(places.navi_folders[0] / ".git/hidden.cheat", "% hidden\nls\n");
    }

    void expect_changes_seen(SnippetCache&);

    // Must stay ahead of `app`: members are initialised in the order of their declaration, and the
    // initialiser of `app` reads home.path().
    TempDir home;
    UserFolders app = app_with({ { "HOME", home.path() } });
    SnippetPlaces places;
};

TEST_F(SnippetLibraryTest, reads_every_source_merges_categories_and_notes_skipped_files)
{
    auto library = read_snippet_files(scan_snippet_places(places));
    using Outline = decltype(outline(library));
    // A category is known by its whole header text, so "git" and "git, vcs" stay apart although
    // they share a word. The snippets of pet's file come under one category named "pet", at the
    // end.
    EXPECT_EQ(outline(library), (Outline {
                                    { "deploy", { "ssh <host=prod.example.com> journalctl -fu app" } },
                                    { "git", { "git branch --merged | grep -v main | xargs git branch -d" } },
                                    { "git, vcs",
                                        { "git push -u origin <branch>", "git commit -m \"<message=wip>\"", "git show <rev=HEAD>:<path> \\\n  | less" } },
                                    { "docker", { "docker exec -it <container> <shell=sh>" } },
                                    { "pet", { "ping -c 3 <host=8.8.8.8>", "df -h" } },
                                }));
    // Positions 2 and 4 used from here on are "git, vcs" and "pet" in the outline above; a fixture
    // group added ahead of them shifts both.
    EXPECT_EQ(library.categories[2].snippets[0].description, "Push a branch for the first time");
    // The `$` line of the section suggests the branch, run in the cheat sheet's folder.
    EXPECT_EQ(library.categories[2].snippets[0].suggestions,
        (std::vector<Suggestion> { { "branch", "git branch --format='%(refname:short)'", {}, places.user_folder.string() } }));
    EXPECT_EQ(library.categories[4].snippets[0].tags, (std::vector<std::string> { "network", "diagnose" }));
    // A file that cannot be used costs one note, under its bare file name, and does not stop the
    // others from being read. The notes are not sorted by name, as huge.cheat follows the two
    // loops.
    EXPECT_EQ(library.notes, (std::vector<std::string> {
                                 "loop_a.cheat: cannot be read",
                                 "loop_b.cheat: cannot be read",
                                 "huge.cheat: larger than 4 MiB",
                                 "junk.cheat: not text",
                             }));
}

// Files of the user folder come before those of the navi folder, whatever their names. "docker ps"
// from zz.cheat therefore leads its category, while "make deploy" from the navi file a.cheat is
// added at the end of the existing "deploy".
TEST_F(SnippetLibraryTest, same_category_in_two_files_merges_in_file_order)
{
    write_file(places.user_folder / "zz.cheat", "% docker\n# Late\ndocker ps\n");
    write_file(places.navi_folders[0] / "a.cheat", "% deploy\nmake deploy\n");
    auto library = read_snippet_files(scan_snippet_places(places));
    ASSERT_EQ(library.categories[0].name, "deploy");
    EXPECT_EQ(library.categories[0].snippets.back().command, "make deploy");
    auto docker = std::find_if(library.categories.begin(), library.categories.end(), [](auto& group) { return group.name == "docker"; });
    ASSERT_NE(docker, library.categories.end());
    EXPECT_EQ(docker->snippets.front().command, "docker ps");
    EXPECT_EQ(docker->snippets.back().command, "docker exec -it <container> <shell=sh>");
}

// One syntax error drops the whole pet file, so the category "pet" is missing and "docker", which
// stood before it, is now the last.
TEST_F(SnippetLibraryTest, a_toml_error_skips_pet_file_with_a_note)
{
    fs::copy_file(kFixtures / "pet/broken.toml", places.pet_file, fs::copy_options::overwrite_existing);
    auto library = read_snippet_files(scan_snippet_places(places));
    EXPECT_EQ(library.notes.back(), "snippet.toml: not valid TOML (line 2)");
    EXPECT_EQ(library.categories.back().name, "docker");
}

// None of the folders exist in a new home. That is the normal state for someone without snippets,
// so it must not even produce a note.
TEST(SnippetLibrary, missing_places_are_no_error)
{
    TempDir home;
    auto places = *snippet_places(app_with({ { "HOME", home.path() } }));
    auto library = read_snippet_files(scan_snippet_places(places));
    EXPECT_TRUE(library.categories.empty());
    EXPECT_TRUE(library.notes.empty());
}

// The same changes, seen by a cache that looks at every call and by one that
// trusts the system's change notification.
void SnippetLibraryTest::expect_changes_seen(SnippetCache& cache)
{
    // The places are found again on every read, as pet's config may name another file.
    auto count = [&] { return cache.current(*snippet_places(app)).categories.size(); };
    EXPECT_EQ(count(), 5u);
    // Taken after the first read, so the test does not depend on the number the cache starts with.
    // The second read finds nothing new and must leave the version alone.
    auto first = cache.version();
    EXPECT_EQ(count(), 5u);
    EXPECT_EQ(cache.version(), first);

    // The steps build on one another and cannot be reordered: `categories` is the total after this
    // step and all those before it.
    struct Step {
        const char* label;
        std::function<void()> change;
        std::size_t categories;
    };
    // The counts run 5, 6, 6, 5, 6, 7, 6. The edit from "new" to "wen" keeps the size, so a
    // comparison of sizes alone would miss it. The edit in the sub-folder replaces one category by
    // two. The last step names a file that the test does not create, so the category "pet"
    // disappears.
    const Step kSteps[] = {
        { "a new file", [&] { write_file(places.user_folder / "new.cheat", "% new\nls\n"); }, 6 },
        { "an edit of the same size", [&] { write_file(places.user_folder / "new.cheat", "% wen\nls\n"); }, 6 },
        { "a removed file", [&] { fs::remove(places.user_folder / "new.cheat"); }, 5 },
        { "a file in a new navi sub-folder", [&] {
             fs::create_directories(places.navi_folders[0] / "deep/er");
             write_file(places.navi_folders[0] / "deep/er/more.cheat", "% more\nls\n");
         }, 6 },
        { "an edit in that sub-folder", [&] { write_file(places.navi_folders[0] / "deep/er/more.cheat", "% most\nls\n% mostly\nls\n"); }, 7 },
        { "pet's config names another file", [&] { write_file(places.pet_config, "[General]\nsnippetfile = \"other.toml\"\n"); }, 6 },
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.label);
        auto before = cache.version();
        // The stamp holds nanoseconds, but a file system may keep coarser times.
        struct timespec pause { 0, 20'000'000 };
        nanosleep(&pause, nullptr);
        step.change();
        // count() has to run before version() is read, since the cache looks for changes only when
        // asked for its library. Each step raises the version by exactly one, even the step that
        // makes two folders and a file, and asking again must not raise it further.
        EXPECT_EQ(count(), step.categories);
        EXPECT_EQ(cache.version(), before + 1);
        EXPECT_EQ(count(), step.categories);
        EXPECT_EQ(cache.version(), before + 1);
    }
}

TEST_F(SnippetLibraryTest, cache_reads_again_only_when_a_file_changed)
{
    SnippetCache cache;
    expect_changes_seen(cache);
}

// The hard step for a watch is the new navi sub-folder: it did not exist when the first folders
// were added, yet a later edit inside it must be noticed too.
TEST_F(SnippetLibraryTest, a_watched_cache_sees_every_change)
{
    SnippetCache cache(make_places_watch());
    expect_changes_seen(cache);
}

// A watch that reports what the test says, to show what the cache does with it.
class ToldWatch final : public PlacesWatch {
public:
    explicit ToldWatch(bool& changed)
        : m_changed(changed)
    {
    }
    void reset() override { }
    // Accepts any folder without watching it; what this watch reports depends on the test's flag
    // alone.
    bool add(const fs::path&) override { return true; }
    // Hands out the flag and clears it in one go, so a change is reported once and the next call
    // says no again.
    bool changed() override { return std::exchange(m_changed, false); }

private:
    // A reference, so the test can still raise the flag after the cache has taken ownership of the
    // watch. The flag must outlive the cache.
    bool& m_changed;
};

TEST_F(SnippetLibraryTest, with_nothing_changed_the_places_are_not_looked_at)
{
    bool changed = false;
    SnippetCache cache(std::make_unique<ToldWatch>(changed));
    // The first call has to read the files even though the watch reports no change, as there is no
    // library yet.
    EXPECT_EQ(cache.current(places).categories.size(), 5u);
    auto first = cache.version();
    // A change the watch did not report (as none can be missed) is not
    // looked for: no walk, no stat.
    write_file(places.user_folder / "unseen.cheat", "% unseen\nls\n");
    EXPECT_EQ(cache.current(places).categories.size(), 5u);
    EXPECT_EQ(cache.version(), first);
    // Only now does the cache look again, and it finds the file written before: one more category
    // and one version up.
    changed = true;
    EXPECT_EQ(cache.current(places).categories.size(), 6u);
    EXPECT_EQ(cache.version(), first + 1);
}

TEST(SnippetLibraryJson, gives_fields_and_parts_only_where_placeholders_are)
{
    auto ping = snippet("Ping", "ping <h=1.1.1.1> -c <n>", { "net" });
    // The values after the command, among them the 1 and "/cheats", must not show up in the
    // output. The whole document is compared, so any extra member would fail the test.
    ping.suggestions.push_back({ "n", "seq 3", { 1, "", 0, "" }, "/cheats" });
    SnippetLibrary library { { { "g", { ping, snippet("Plain", "ls") } } }, { "x.cheat: not text" } };
    auto json = snippet_library_json(library, 7);
    // A field that a `$` line suggests values for names its command (and
    // only that: where it runs and how its output is cut stay native).
    EXPECT_EQ(json, nlohmann::json::parse(R"({
        "version": 7,
        "categories": [{ "name": "g", "snippets": [
            { "description": "Ping", "command": "ping <h=1.1.1.1> -c <n>", "tags": ["net"],
              "fields": [{ "name": "h", "default": "1.1.1.1" }, { "name": "n", "default": "", "suggest": "seq 3" }],
              "parts": ["ping ", 0, " -c ", 1] },
            { "description": "Plain", "command": "ls", "tags": [], "fields": [], "parts": [] }
        ] }],
        "notes": ["x.cheat: not text"]
    })"));
}

// A header is written only when the last group of the file has another name, because a snippet
// added at the end belongs to whichever group came last. An empty category means "My snippets".
TEST(AppendSnippet, writes_a_readable_file_and_keeps_what_was_there)
{
    struct Case {
        const char* label;
        // nullopt means that neither the file nor its folder exists, so append_snippet has to
        // create the folders too. Empty text means a file of zero bytes, which starts with the
        // header and no blank line before it.
        std::optional<std::string> before;
        NewSnippet added;
        std::string after;
    };
    // In the row with another last group the old text "% tools\n# A\na" lacks its final line
    // break. One is added to end that line, then a blank line, then the header "% mine"; without
    // the first, the header would need to share a line with the command.
    const Case kCases[] = {
        { "a new file", std::nullopt, { "Say hi", "echo <who=world>", "" }, "% My snippets\n\n# Say hi\necho <who=world>\n" },
        { "the last group has the same name", "% My snippets\n\n# A\na\n", { " B ", " b ", "My snippets" }, "% My snippets\n\n# A\na\n\n# B\nb\n" },
        { "another last group", "% tools\n# A\na", { "B", "b", "mine" }, "% tools\n# A\na\n\n% mine\n\n# B\nb\n" },
        { "an earlier group of the same name is not reused", "% mine\na\n% other\nb\n", { "C", "c", "mine" },
            "% mine\na\n% other\nb\n\n% mine\n\n# C\nc\n" },
        { "an empty file", "", { "D", "d", "x" }, "% x\n\n# D\nd\n" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        TempDir home;
        auto folder = home / "config/brindlewick/snippets";
        if (c.before) {
            fs::create_directories(folder);
            write_file(folder / "my.cheat", *c.before);
        }
        auto written = append_snippet(folder, c.added);
        ASSERT_TRUE(written) << written.error().message;
        EXPECT_EQ(*written, folder / "my.cheat");
        EXPECT_EQ(read_file(folder / "my.cheat"), c.after);
        // Only my.cheat is left in the folder: no temporary file stays behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
        // It reads back as the snippet that was added.
        auto groups = parse_cheat(read_file(folder / "my.cheat"), "my");
        // Needs at least one character that is not a space, which each row here has: for " B "
        // both searches give 1, so the length is 1 and "B" remains.
        auto trim = [](std::string text) { return text.substr(text.find_first_not_of(' '), text.find_last_not_of(' ') - text.find_first_not_of(' ') + 1); };
        // The tags are taken from the parsed snippet itself, so this line checks the description
        // and the command only.
        EXPECT_EQ(groups.back().snippets.back(), snippet(trim(c.added.description), trim(c.added.command), groups.back().snippets.back().tags));
    }
}

// Each refused input would come back from parse_cheat as something else: a first character of %,
// #, ;, @ or $ changes the meaning of the line, a line break splits it, and a backslash at the end
// pulls in the next line.
TEST(AppendSnippet, refuses_input_that_would_not_read_back)
{
    struct Case {
        const char* label;
        NewSnippet added;
        const char* error;
    };
    const Case kCases[] = {
        { "no description", { "  ", "ls", "" }, "the description is empty" },
        { "no command", { "List", "", "" }, "the command is empty" },
        { "a line break", { "List", "ls\nrm -rf x", "" }, "the description, the command and the category must each be one line" },
        { "a line break in the category", { "List", "ls", "a\nb" }, "the description, the command and the category must each be one line" },
        { "a command that reads as a variable", { "Var", "$HOME/bin/run", "" }, "a command cannot start with %, #, ;, @ or $" },
        { "a command that reads as a comment", { "C", "# nope", "" }, "a command cannot start with %, #, ;, @ or $" },
        // The reader cuts these at the ends and ends a line at them nowhere
        // else; inside a part they would be kept, which "+" cannot show.
        { "a vertical tab inside", { "Tab", "ls\v-l", "" }, "the description, the command and the category must each be one line" },
        { "a form feed in the description", { "A\fB", "ls", "" }, "the description, the command and the category must each be one line" },
        // The next line would be read as part of the command.
        { "a command that goes on", { "Go on", "make \\", "" }, "a command cannot end with \\" },
        { "a NUL byte", { "Nul", std::string("ls\0x", 4), "" }, "the description, the command and the category must be text without NUL bytes" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        TempDir home;
        auto result = append_snippet(home / "snippets", c.added);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.error);
        // The input is checked before anything is created, so a refusal leaves not even the folder
        // behind.
        EXPECT_FALSE(fs::exists(home / "snippets"));
    }
}

// my.cheat may be a link into a folder of shared settings. The text must reach the file it points
// to while the link stays a link; renaming a new file over the link's own path would cut the
// connection and leave the target old.
TEST(AppendSnippet, keeps_the_mode_and_replaces_the_target_of_a_link)
{
    TempDir home;
    auto folder = home / "snippets";
    fs::create_directories(folder);
    write_file(home / "dotfiles.cheat", "% dots\nls\n");
    ::chmod((home / "dotfiles.cheat").c_str(), 0640);
    fs::create_symlink(home / "dotfiles.cheat", folder / "my.cheat");
    ASSERT_TRUE(append_snippet(folder, { "E", "e", "dots" }));
    EXPECT_TRUE(fs::is_symlink(folder / "my.cheat"));
    EXPECT_EQ(read_file(home / "dotfiles.cheat"), "% dots\nls\n\n# E\ne\n");
    struct stat info {};
    ::stat((home / "dotfiles.cheat").c_str(), &info);
    // The mask 07777 removes the file type from st_mode and keeps the permission, set-id and
    // sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(AppendSnippet, a_failed_write_reports_and_leaves_the_old_file)
{
    TempDir home;
    write_file(home / "blocked", "a file where the folder should be");
    // A plain file stands where a parent folder is needed. This fails for root as well, so it runs
    // before the skip.
    auto blocked = append_snippet(home / "blocked" / "snippets", { "B", "b", "" });
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().message.starts_with("cannot create ")) << blocked.error().message;

    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    auto folder = home / "snippets";
    fs::create_directories(folder);
    write_file(folder / "my.cheat", "% mine\n# A\na\n");
    // Only the file is read-only, the folder still takes new files. An update that merely swapped
    // in a new file would succeed here, so the refusal has to come from the mode of the file.
    fs::permissions(folder / "my.cheat", fs::perms::owner_read);
    auto result = append_snippet(folder, { "B", "b", "mine" });
    // Given back before the first ASSERT, which may leave the test at once.
    fs::permissions(folder / "my.cheat", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with("cannot write " + (folder / "my.cheat").string() + ": ")) << result.error().message;
    EXPECT_EQ(read_file(folder / "my.cheat"), "% mine\n# A\na\n");
}

// A snippet is refused when the reader would skip the file it goes into, since the save would seem
// to work and the snippet would never appear. Where it is accepted, the ends are trimmed of the
// same white space that the reader cuts, vertical tab and form feed included.
TEST(AppendSnippet, refuses_a_file_the_reader_would_skip_and_trims_as_the_reader_does)
{
    struct Case {
        const char* label;
        std::string before;
        NewSnippet added;
        std::string after; // empty: refused, the file as it was
        const char* error;
    };
    // The third file is 6 + (limit - 10) + 1 bytes long, 3 below the limit. Its last group is
    // already "big", so the snippet adds just "\n# D\nd\n", 7 bytes, and would end 4 above. In the
    // last row the blank line is taken as the continuation of "make \", so "# D" is read as a
    // description again.
    const Case kCases[] = {
        { "a file with a NUL byte", std::string("% a\nls\0\n", 9), { "D", "d", "" }, "", "my.cheat is not UTF-8 text (it holds a NUL byte or other bytes), so a snippet added to it would not show" },
        { "a file over the cap", "% big\n" + std::string(kMaxSnippetFileBytes, '#'), { "D", "d", "" }, "", "my.cheat is larger than 4 MiB, so a snippet added to it would not show" },
        { "a file that the snippet would take over the cap", "% big\n" + std::string(kMaxSnippetFileBytes - 10, '#') + "\n", { "D", "d", "big" }, "", "my.cheat would grow larger than 4 MiB, so the snippet would not show" },
        { "white space the reader cuts", "% tools\n", { "\v Desc \f", "\tls -l\v", " tools\v" }, "% tools\n\n# Desc\nls -l\n", nullptr },
        { "a file that ends inside a continued command", "% tools\nmake \\", { "D", "d", "tools" }, "% tools\nmake \\\n\n# D\nd\n", nullptr },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        TempDir home;
        auto folder = home / "snippets";
        fs::create_directories(folder);
        write_file(folder / "my.cheat", c.before);
        auto result = append_snippet(folder, c.added);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, c.error);
            EXPECT_EQ(read_file(folder / "my.cheat"), c.before);
        } else {
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_EQ(read_file(folder / "my.cheat"), c.after);
        }
    }
}

// Both sides write to the same file at once, and afterwards each line must be there exactly once.
TEST(AppendSnippet, loses_no_line_that_another_program_appends_meanwhile)
{
    TempDir home;
    auto folder = home / "snippets";
    fs::create_directories(folder);
    write_file(folder / "my.cheat", "% theirs\n");
    constexpr int kTheirs = 2000;
    constexpr int kOurs = 100;
    // Another program appends whole lines, each in one write, as editors and
    // `echo >>` do.
    pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Opened once and kept for all lines. If append_snippet put a new file in place of the old
        // one, later lines would go to the file that no longer has a name and be missing from the
        // count. O_APPEND makes each write land at the current end, behind whatever the other side
        // has added.
        int fd = ::open((folder / "my.cheat").c_str(), O_WRONLY | O_APPEND);
        for (int i = 0; i < kTheirs; ++i) {
            std::string line = "# theirs " + std::to_string(i) + "\ntheirs-" + std::to_string(i) + "\n";
            if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                ::_exit(1);
        }
        ::_exit(0);
    }
    int failed = 0;
    for (int i = 0; i < kOurs; ++i)
        failed += append_snippet(folder, { "ours " + std::to_string(i), "ours-" + std::to_string(i), "ours" }) ? 0 : 1;
    // The file is read only after the writer has ended, so its last lines are there. Exit code 1
    // would mean an incomplete write on its side, which makes the counts below meaningless.
    int status = 0;
    ::waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(failed, 0);

    // Counted by command and not by category, because the two writers interleave and the other
    // program's lines can fall under an "ours" header. The number in each command makes it unique,
    // so a count above 1 means a line was doubled, and a total that is too small means one was
    // lost.
    std::map<std::string, int> commands;
    for (const auto& group : parse_cheat(read_file(folder / "my.cheat"), "my"))
        for (const auto& item : group.snippets)
            ++commands[item.command];
    int theirs = 0;
    int ours = 0;
    for (const auto& [command, count] : commands) {
        EXPECT_EQ(count, 1) << command;
        theirs += command.starts_with("theirs-");
        ours += command.starts_with("ours-");
    }
    EXPECT_EQ(theirs, kTheirs);
    EXPECT_EQ(ours, kOurs);
}

TEST(ParsePet, refuses_deep_toml_and_reads_only_the_first_snippets_of_a_long_file)
{
    std::string deep = "[[snippets]]\ncommand = \"ls\"\na";
    for (int i = 0; i < 40000; ++i)
        deep += ".a";
    deep += " = 1\n";
    auto refused = parse_pet(deep);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "not valid TOML (line 3): too deeply nested");

    std::string many;
    for (int i = 0; i < 5; ++i)
        many += "[[snippets]]\ncommand = \"c" + std::to_string(i) + "\"\n";
    // With a limit of 3, five tables give c0 to c2 and a left_out of 2, so the caller can tell
    // that something is missing. The inline list below follows the same rule: limit 2 of 3 leaves
    // out 1.
    auto cut = parse_pet(many, 3);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->snippets, (std::vector<Snippet> { snippet("", "c0"), snippet("", "c1"), snippet("", "c2") }));
    EXPECT_EQ(cut->left_out, 2u);
    auto inline_list = parse_pet("snippets = [{command = \"a\"}, {command = \"b\"}, {command = \"c\"}]\n", 2);
    ASSERT_TRUE(inline_list);
    EXPECT_EQ(inline_list->snippets.size(), 2u);
    EXPECT_EQ(inline_list->left_out, 1u);

    // The first 'a' in `deep` is inside the word "command", so the added text starts with `and =
    // "ls"` and the deep key follows on the next line. The setting stands before it and is
    // complete, but a config refused for its depth yields no file name at all.
    EXPECT_EQ(pet_snippet_file_setting("[General]\nsnippetfile = \"x\"\n" + deep.substr(deep.find('a'))), "");
}
