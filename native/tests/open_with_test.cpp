/*
 * Checks how a folder is opened in another program, in two halves. The first asks
 * open_with_command for an argv and a working directory and starts no process: installed programs
 * and variables are passed in, so the result does not depend on the machine. The second hands such
 * commands to start_program, which really runs a small shell script in a temporary folder; the
 * script records where it ran and what it was given. Both functions return either a value or an
 * error with a message, so each test looks at has_value() before using the result.
 */
#include "launch/open_with.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <thread>

using namespace brindlewick;
using namespace brindlewick::testing;

namespace {

using Argv = std::vector<std::string>;

// The set is moved into the closure, so the returned lookup owns its names. With { "foot" } it
// answers "/usr/bin/foot" for "foot" and nothing for any other name, without touching the disk.
ProgramLookup installed(std::set<std::string> programs)
{
    return [programs = std::move(programs)](const std::string& name) -> std::optional<std::string> {
        if (!programs.contains(name))
            return std::nullopt;
        return "/usr/bin/" + name;
    };
}

}

TEST(OpenWith, chooses_the_program_for_each_way)
{
    // The space shows that the folder stays a single argument, as in "--dir=/home/ann/my site",
    // while a $VISUAL of "emacs -nw" is split into two.
    const std::string kFolder = "/home/ann/my site";
    // The templates go by position: terminal, editor, file manager. The editor has no {path}, so
    // the folder is expected as an added last argument.
    UserConfig configured {
        ProgramTemplate { "kitty", "--directory", "{path}" },
        ProgramTemplate { "code", "--new-window" },
        ProgramTemplate { "nautilus", "{path}" },
    };
    // With no editor configured, the choice falls through to $EDITOR, which must then run inside
    // this terminal: wezterm start --cwd, the folder, --, hx.
    UserConfig terminal_only { ProgramTemplate { "wezterm", "start", "--cwd", "{path}" }, std::nullopt, std::nullopt };
    struct Case {
        const char* label;
        OpenWith way;
        UserConfig config;
        std::set<std::string> programs;
        Variables variables;
        std::optional<Argv> expected; // nothing: an error
    };
    // A configured program is expected even when the lookup does not know it: kitty is chosen
    // though only xdg-terminal-exec is installed. xdg-open is likewise expected with nothing
    // installed, so finding it is left to the start.
    const Case kCases[] = {
        // Terminal.
        { "the configured terminal", OpenWith::Terminal, configured, { "xdg-terminal-exec" }, {}, Argv { "kitty", "--directory", kFolder } },
        { "xdg-terminal-exec before $TERMINAL", OpenWith::Terminal, {}, { "xdg-terminal-exec", "foot" }, { { "TERMINAL", "foot" } },
            Argv { "xdg-terminal-exec", "--dir=" + kFolder } },
        { "$TERMINAL before x-terminal-emulator", OpenWith::Terminal, {}, { "x-terminal-emulator", "foot" }, { { "TERMINAL", "foot" } },
            Argv { "foot", "--working-directory=" + kFolder } },
        { "$TERMINAL that is not installed", OpenWith::Terminal, {}, { "konsole" }, { { "TERMINAL", "foot" } },
            Argv { "konsole", "--workdir", kFolder } },
        { "no terminal at all", OpenWith::Terminal, {}, {}, {}, std::nullopt },
        // Editor.
        { "the configured editor, the path last", OpenWith::Editor, configured, { "zed" }, {}, Argv { "code", "--new-window", kFolder } },
        { "the first known editor on PATH", OpenWith::Editor, {}, { "gedit", "kate", "subl" }, { { "EDITOR", "vim" } }, Argv { "subl", kFolder } },
        { "$VISUAL in the terminal", OpenWith::Editor, {}, { "xdg-terminal-exec" }, { { "VISUAL", "emacs -nw" }, { "EDITOR", "vi" } },
            Argv { "xdg-terminal-exec", "--dir=" + kFolder, "emacs", "-nw" } },
        { "$EDITOR in a terminal that takes -x", OpenWith::Editor, {}, { "xfce4-terminal" }, { { "EDITOR", "nano" } },
            Argv { "xfce4-terminal", "--working-directory=" + kFolder, "-x", "nano" } },
        { "$EDITOR in gnome-terminal", OpenWith::Editor, {}, { "gnome-terminal" }, { { "EDITOR", "vim" } },
            Argv { "gnome-terminal", "--working-directory=" + kFolder, "--", "vim" } },
        { "$EDITOR in the configured terminal", OpenWith::Editor, terminal_only, {}, { { "EDITOR", "hx" } },
            Argv { "wezterm", "start", "--cwd", kFolder, "--", "hx" } },
        { "$EDITOR in a configured terminal nobody knows", OpenWith::Editor,
            UserConfig { ProgramTemplate { "st", "-d", "{path}" }, std::nullopt, std::nullopt }, {}, { { "EDITOR", "vi" } },
            Argv { "st", "-d", kFolder, "-e", "vi" } },
        { "an empty $VISUAL falls to $EDITOR", OpenWith::Editor, {}, { "xterm" }, { { "VISUAL", " " }, { "EDITOR", "vi" } },
            Argv { "xterm", "-e", "vi" } },
        { "$EDITOR but no terminal", OpenWith::Editor, {}, {}, { { "EDITOR", "vi" } }, std::nullopt },
        { "no editor at all", OpenWith::Editor, {}, { "xterm" }, {}, std::nullopt },
        // File manager.
        { "the configured file manager", OpenWith::FileManager, configured, {}, {}, Argv { "nautilus", kFolder } },
        { "xdg-open", OpenWith::FileManager, {}, {}, {}, Argv { "xdg-open", kFolder } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        auto command = open_with_command(c.way, kFolder, c.config, installed(c.programs), environment(c.variables));
        if (!c.expected) {
            ASSERT_FALSE(command.has_value());
            EXPECT_FALSE(command.error().message.empty());
            continue;
        }
        ASSERT_TRUE(command.has_value()) << command.error().message;
        EXPECT_EQ(command->argv, *c.expected);
        // Some terminals get no folder argument, as in xterm -e vi, so the working directory alone
        // brings them to the right place.
        EXPECT_EQ(command->working_directory, kFolder);
    }
}

TEST(OpenWith, the_folder_is_made_absolute_so_it_is_never_an_option)
{
    UserConfig config { std::nullopt, ProgramTemplate { "code" }, std::nullopt };
    // The trailing slash is dropped but the leading path stays: the argument is "/work/-n",
    // whereas a bare "-n" would read as an option.
    auto command = open_with_command(OpenWith::Editor, "/work/-n/", config, installed({}), environment({}));
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->argv, (Argv { "code", "/work/-n" }));
    EXPECT_EQ(command->working_directory, "/work/-n");
}

TEST(StartProgram, starts_in_the_folder_or_says_why_not)
{
    TempDir bin;
    TempDir work;
    // The name holds a space, a semicolon and a command substitution, which a shell would split or
    // expand. It must reach the program literally.
    auto folder = work / "a folder; $(touch pwned)";
    std::filesystem::create_directory(folder);
    auto record = work / "record";
    // The script writes its working directory first and then one line for each argument, so one
    // file shows both. The record's path is absolute, so it lands in the same place wherever the
    // script starts.
    write_file(bin / "stand-in", "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + record.string() + "'\n");
    std::filesystem::permissions(bin / "stand-in", std::filesystem::perms::owner_all);
    write_file(bin / "not-executable", "");
    // Only the bare name is known here. The commands below that give a full path must therefore be
    // accepted or refused without the lookup's help.
    ProgramLookup lookup = [&](const std::string& name) -> std::optional<std::string> {
        if (name != "stand-in")
            return std::nullopt;
        return (bin / name).string();
    };

    struct Case {
        const char* label;
        LaunchCommand command;
        std::string error;
    };
    const Case kCases[] = {
        { "not on PATH", { { "brindlewick-no-such-editor", "x" }, folder.string() }, "cannot start brindlewick-no-such-editor: not found on PATH" },
        { "a path that is no program", { { (bin / "not-executable").string() }, folder.string() }, "cannot start " + (bin / "not-executable").string() + ": no such program" },
        { "a folder that is gone", { { (bin / "stand-in").string() }, (work / "gone").string() },
            "cannot start " + (bin / "stand-in").string() + ": the folder " + (work / "gone").string() + " does not exist" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        auto started = start_program(c.command, lookup);
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error().message, c.error);
    }

    ASSERT_TRUE(start_program({ { (bin / "stand-in").string(), folder.string() }, folder.string() }, lookup).has_value());
    // A successful start does not mean the script has finished, so this polls for its record, for
    // at most 200 × 20 ms = 4 seconds of sleeping.
    for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The shell creates the file when it opens the redirection, before anything is written, so a
    // record that exists may still be empty. This pause lets the writes finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_file(record), folder.string() + "\n" + folder.string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(work / "pwned"));
}
