/*
 * Checks how a terminal is found, handed a command and started. terminal_candidates turns a
 * program lookup and an environment into an ordered list of commands, terminal_running and
 * configured_terminal put a program into such a command, shell_running wraps a snippet, and
 * spawn_detached starts the result. The tests of the argument lists start nothing. The later ones
 * run stub scripts that write down what they received, and poll for those records, because a
 * detached child cannot be waited for. The last test disturbs this process's own signals and
 * environment and has to put them back.
 */
#include "launch/terminal.h"
#include "test_support.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace brindlewick;
using namespace brindlewick::testing;

namespace {

// Programs "installed" in a temporary bin folder; x-terminal-emulator is a
// link to `alternative` when given, as Debian's alternatives make it.
class FakeBin {
public:
    // The link needs a real file to resolve to, because the name of its target decides the folder
    // flag. The other programs exist only as names in the set. The alternative's own name is not
    // added, so it is found through the link alone.
    FakeBin(std::set<std::string> programs, std::string alternative = {})
        : m_programs(std::move(programs))
    {
        if (!alternative.empty()) {
            write_file(m_dir / alternative, "");
            std::filesystem::create_symlink(m_dir / alternative, m_dir / "x-terminal-emulator");
            m_programs.insert("x-terminal-emulator");
        }
    }
    // The returned function holds a pointer to this object, so the FakeBin must outlive it.
    ProgramLookup lookup() const
    {
        return [this](const std::string& name) -> std::optional<std::string> {
            if (!m_programs.contains(name))
                return std::nullopt;
            // The path is given even where no file exists; it is enough to count as installed.
            return (m_dir / name).string();
        };
    }

private:
    TempDir m_dir;
    std::set<std::string> m_programs;
};

// Waits up to 200 times 20 ms, four seconds, for the file to appear, then reads whatever it holds.
std::string wait_for_file(const std::filesystem::path& path)
{
    for (int i = 0; i < 200 && !std::filesystem::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The writer may still be finishing its last line.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return read_file(path);
}

}

TEST(TerminalCandidates, the_first_is_the_users_terminal_with_its_folder_flag)
{
    using Argv = std::vector<std::string>;
    struct Case {
        const char* label;
        std::set<std::string> installed;
        std::string alternative;
        Argv expected;
    };
    // The blank in the name shows that the folder stays a single argument.
    const std::string kFolder = "/home/ann/my projects/site";
    // Terminals differ in whether flag and folder are one argument or two, and the expected lists
    // pin that down: konsole takes "--workdir" and the folder separately, gnome-terminal joins
    // them with "=". For x-terminal-emulator the flag follows the target of the link while the
    // command keeps the link's name. An unknown target gets no flag, since a wrong one could keep
    // it from starting.
    const Case kCases[] = {
        { "xdg-terminal-exec first", { "xdg-terminal-exec", "xterm" }, "konsole", { "xdg-terminal-exec", "--dir=" + kFolder } },
        { "alternative link to a wrapper", {}, "gnome-terminal.wrapper", { "x-terminal-emulator", "--working-directory=" + kFolder } },
        { "alternative link to konsole", {}, "konsole", { "x-terminal-emulator", "--workdir", kFolder } },
        { "alternative link to rxvt-unicode", {}, "rxvt-unicode", { "x-terminal-emulator", "-cd", kFolder } },
        { "alternative link to an unknown terminal", {}, "st", { "x-terminal-emulator" } },
        { "gnome-terminal", { "gnome-terminal", "xterm" }, "", { "gnome-terminal", "--working-directory=" + kFolder } },
        { "konsole", { "konsole" }, "", { "konsole", "--workdir", kFolder } },
        { "xfce4-terminal", { "xfce4-terminal" }, "", { "xfce4-terminal", "--working-directory=" + kFolder } },
        { "mate-terminal", { "mate-terminal" }, "", { "mate-terminal", "--working-directory=" + kFolder } },
        { "tilix", { "tilix" }, "", { "tilix", "--working-directory=" + kFolder } },
        { "terminator", { "terminator" }, "", { "terminator", "--working-directory=" + kFolder } },
        { "lxterminal", { "lxterminal" }, "", { "lxterminal", "--working-directory=" + kFolder } },
        { "alacritty", { "alacritty" }, "", { "alacritty", "--working-directory", kFolder } },
        { "kitty", { "kitty" }, "", { "kitty", "--directory", kFolder } },
        { "foot", { "foot" }, "", { "foot", "--working-directory=" + kFolder } },
        { "wezterm", { "wezterm" }, "", { "wezterm", "start", "--cwd", kFolder } },
        { "urxvt", { "urxvt" }, "", { "urxvt", "-cd", kFolder } },
        { "xterm relies on the working directory", { "xterm" }, "", { "xterm" } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        FakeBin bin(c.installed, c.alternative);
        // A Wayland display is set because foot would otherwise be left out.
        auto candidates = terminal_candidates(kFolder, bin.lookup(), environment({ { "WAYLAND_DISPLAY", "wayland-1" } }));
        ASSERT_FALSE(candidates.empty());
        EXPECT_EQ(candidates.front().argv, c.expected);
        // Set for each row, with or without a flag. xterm and the unknown terminal have nothing
        // else to tell them the folder.
        EXPECT_EQ(candidates.front().working_directory, kFolder);
    }
}

TEST(TerminalCandidates, fit_the_session)
{
    struct Case {
        const char* label;
        std::set<std::string> installed;
        std::string alternative;
        Variables variables;
        std::vector<std::string> programs;
    };
    // With only DISPLAY set, foot is left out however it is found: by name, through $TERMINAL or
    // behind the x-terminal-emulator link. In the row with the whole order, kitty moves up because
    // $TERMINAL names it and is not repeated, and konsole does not appear a second time because
    // the link already leads to it.
    const Case kCases[] = {
        { "a Wayland-only x-terminal-emulator on X11", { "xterm" }, "foot", { { "DISPLAY", ":0" } }, { "xterm" } },
        { "a Wayland-only x-terminal-emulator on Wayland", { "xterm" }, "foot", { { "WAYLAND_DISPLAY", "wayland-0" } }, { "x-terminal-emulator", "xterm" } },
        { "foot and footclient on X11", { "footclient", "foot", "kitty" }, "", { { "DISPLAY", ":0" } }, { "kitty" } },
        { "$TERMINAL=foot on X11", { "foot", "xterm" }, "", { { "TERMINAL", "foot" } }, { "xterm" } },
        { "X11 terminals are fine on Wayland", { "xterm", "urxvt" }, "", { { "WAYLAND_DISPLAY", "wayland-0" } }, { "urxvt", "xterm" } },
        { "the whole order, each once", { "xdg-terminal-exec", "konsole", "kitty" }, "konsole", { { "TERMINAL", "kitty" } },
            { "xdg-terminal-exec", "kitty", "x-terminal-emulator" } },
        { "nothing installed", {}, "", {}, {} },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        FakeBin bin(c.installed, c.alternative);
        std::vector<std::string> programs;
        // Only the program names are compared here; the flags are covered by the test above.
        for (const auto& command : terminal_candidates("/tmp", bin.lookup(), environment(c.variables)))
            programs.push_back(command.argv.front());
        EXPECT_EQ(programs, c.programs);
    }
}

TEST(TerminalRunning, each_terminal_takes_a_command_its_own_way)
{
    using Argv = std::vector<std::string>;
    struct Case {
        const char* label;
        Argv terminal;
        Argv expected;
    };
    // The choice goes by the last part of the path, so /usr/bin/kgx is treated as kgx. Options
    // already present, like --dir=/p, stay ahead of the command.
    const Case kCases[] = {
        { "most take -e", { "alacritty" }, { "alacritty", "-e", "htop", "-d", "5" } },
        { "gnome-terminal takes --", { "gnome-terminal" }, { "gnome-terminal", "--", "htop", "-d", "5" } },
        { "kgx takes --", { "/usr/bin/kgx" }, { "/usr/bin/kgx", "--", "htop", "-d", "5" } },
        { "xdg-terminal-exec takes it as it is", { "xdg-terminal-exec", "--dir=/p" }, { "xdg-terminal-exec", "--dir=/p", "htop", "-d", "5" } },
        { "kitty takes it as it is", { "kitty" }, { "kitty", "htop", "-d", "5" } },
        { "a terminal nobody knows gets -e", { "st" }, { "st", "-e", "htop", "-d", "5" } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(terminal_running(c.terminal, { "htop", "-d", "5" }), c.expected);
    }
    // With nothing to run, no -e is added; one without a command after it would be an error to
    // xterm.
    EXPECT_EQ(terminal_running({ "xterm" }, {}), (Argv { "xterm" }));
}

TEST(ConfiguredTerminal, takes_the_command_where_the_user_put_it)
{
    using Argv = std::vector<std::string>;
    // The third element holds blanks and a semicolon and must arrive as one argument.
    const Argv program { "sh", "-c", "make; exec sh" };
    struct Case {
        const char* label;
        Argv terminal;
        Argv program;
        Argv expected;
    };
    // {path} is replaced anywhere inside an element, but {command} only where it is an element by
    // itself, because it turns into several: here into three, or into none when there is nothing
    // to run. Without it the program goes to the end, in the way terminal_running would add it.
    // The last row has neither {path} nor a {command} of its own, and the folder is appended.
    const Case kCases[] = {
        { "{command} in place", { "kitty", "--directory", "{path}", "{command}" }, program, { "kitty", "--directory", "/p q", "sh", "-c", "make; exec sh" } },
        { "{command} before other options", { "wezterm", "start", "--cwd={path}", "--", "{command}", "--x" }, program,
            { "wezterm", "start", "--cwd=/p q", "--", "sh", "-c", "make; exec sh", "--x" } },
        { "{command} without {path}: the folder is the working directory alone", { "kitty", "{command}" }, program, { "kitty", "sh", "-c", "make; exec sh" } },
        { "{command} with nothing to run: the shell", { "kitty", "--directory", "{path}", "{command}" }, {}, { "kitty", "--directory", "/p q" } },
        { "no {command}: the terminal's own option", { "foot", "--working-directory={path}" }, program, { "foot", "--working-directory=/p q", "sh", "-c", "make; exec sh" } },
        { "no {command}, a terminal nobody knows", { "st", "-d", "{path}" }, program, { "st", "-d", "/p q", "-e", "sh", "-c", "make; exec sh" } },
        { "{command} only inside a larger element is text", { "st", "--x={command}" }, {}, { "st", "--x={command}", "/p q" } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(configured_terminal(c.terminal, "/p q", c.program), c.expected);
    }
}

TEST(ShellRunning, runs_the_snippet_as_written_then_the_users_shell)
{
    TempDir bin;
    TempDir work;
    auto record = work / "record";
    // Stand-ins named after the shells: bash runs scripts with the real sh and
    // says when it is started again as the shell left open; fish only says so.
    write_file(bin / "bash", "#!/bin/sh\nif [ \"$1\" = -c ]; then exec /bin/sh \"$@\"; fi\necho \"bash again in $PWD\" >> '" + record.string() + "'\n");
    write_file(bin / "fish", "#!/bin/sh\necho \"fish again $1\" >> '" + record.string() + "'\n");
    // Without the right to execute, the stubs could not be started.
    for (const char* shell : { "bash", "fish" })
        std::filesystem::permissions(bin / shell, std::filesystem::perms::owner_all);
    struct Case {
        const char* label;
        std::optional<std::string> shell;
        std::string snippet;
        std::string expected;
    };
    // The shell reads this as the text it's $(x), with the parentheses left as they are. A further
    // round of quoting or expansion on the way would change the recorded line.
    const std::string quoted = "printf '%s|%s\\n' \"$PWD\" 'it'\"'\"'s $(x)' >> " + record.string();
    // The comment at the end of the first snippet would swallow the start of the next shell if
    // both stood on one line. In the fish row the syntax is that of sh, so fish must not be given
    // the snippet to run; it is started afterwards, with -C as its first argument.
    const Case kCases[] = {
        { "a POSIX shell runs it and stays", (bin / "bash").string(), quoted + " # a comment never eats what follows",
            work.path().string() + "|it's $(x)\nbash again in " + work.path().string() + "\n" },
        { "fish gets it run by sh, then starts", (bin / "fish").string(), quoted, work.path().string() + "|it's $(x)\nfish again -C\n" },
        { "no $SHELL: sh", std::nullopt, "echo one >> " + record.string() + "; echo two >> " + record.string(), "one\ntwo\n" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        // The scripts append, so lines from the row before would otherwise remain.
        std::filesystem::remove(record);
        auto argv = shell_running(c.snippet, [&](const char* name) -> std::optional<std::string> {
            return std::string_view(name) == "SHELL" ? c.shell : std::nullopt;
        });
        ASSERT_TRUE(argv.has_value());
        // The snippet is handed over unchanged and not pasted into a larger script, so its quotes
        // need no escaping.
        EXPECT_EQ((*argv)[4], c.snippet) << "the snippet is one argument of its own";
        // The child's input is /dev/null, so a real shell left open after the snippet reaches the
        // end of its input and exits.
        ASSERT_TRUE(spawn_detached({ *argv, work.path().string() }).has_value());
        // The last line is written by the shell started after the snippet.
        auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
        // The file appears with the first line, so waiting for it to exist would be too early;
        // this counts lines until the expected number is there, for at most four seconds.
        for (int i = 0; i < 200 && lines(read_file(record)) < lines(c.expected); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(read_file(record), c.expected);
    }
}

TEST(ShellRunning, refuses_what_cannot_be_run)
{
    auto none = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    // A command of blanks alone counts as empty.
    EXPECT_EQ(shell_running(" \t\n", none).error().message, "the command to run is empty");
    // The length is given because a string built from the literal alone would stop at the NUL and
    // hold just "ls".
    EXPECT_EQ(shell_running(std::string("ls\0rm", 5), none).error().message, "the command to run holds a NUL character");
    EXPECT_EQ(shell_running(std::string(kMaxSnippetRunBytes + 1, 'x'), none).error().message, "the command to run is longer than 65536 bytes");
    // Exactly the limit is still accepted; one byte more was refused above.
    EXPECT_TRUE(shell_running(std::string(kMaxSnippetRunBytes, 'x'), none).has_value());
    auto relative = shell_running("ls", [](const char*) -> std::optional<std::string> { return "zsh"; });
    EXPECT_EQ(relative->front(), "/bin/sh") << "a $SHELL that is no full path is not looked up";
}

TEST(SpawnDetached, starts_the_terminal_in_the_folder_without_a_shell)
{
    TempDir bin;
    TempDir work;
    // Holds blanks, both kinds of quotes and a command substitution, any of which a shell would
    // treat specially. The folder has to reach the child unchanged.
    auto folder = work / "it's a \"folder\" $(touch pwned); x";
    std::filesystem::create_directory(folder);
    auto record = work.path() / "record";
    write_file(bin / "xterm", "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + record.string() + "'\n");
    std::filesystem::permissions(bin / "xterm", std::filesystem::perms::owner_all);

    auto candidates = terminal_candidates(folder.string(), [&](const std::string& name) -> std::optional<std::string> {
        if (name != "xterm")
            return std::nullopt;
        return (bin / name).string();
    }, environment({}));
    ASSERT_EQ(candidates.size(), 1u);
    // The candidate carries the bare name, which would be searched for on PATH. The full path
    // makes sure the stub is started and not a real xterm.
    candidates.front().argv.front() = (bin / "xterm").string();
    ASSERT_TRUE(spawn_detached(candidates.front()).has_value());

    // The record holds the folder and nothing more: the stub would print its arguments after it,
    // and xterm is given none.
    EXPECT_EQ(wait_for_file(record), folder.string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(work / "pwned"));
}

TEST(SpawnDetached, reports_what_cannot_start)
{
    // The program is missing, yet the failure reaches the caller as a result, although the child
    // is detached.
    EXPECT_FALSE(spawn_detached({ { "brindlewick-no-such-program" }, "/" }));
    EXPECT_FALSE(spawn_detached({ { "true" }, "/no/such/folder" }));
    // As a C string this would end at the NUL and start tr, another program, so it must be refused
    // before that.
    EXPECT_FALSE(spawn_detached({ { std::string("tr\0ue", 5) }, "/" }));
    EXPECT_FALSE(spawn_detached({ {}, "/" }));
    // The counterpart to the refusals above: a good program in a good folder does start.
    EXPECT_TRUE(spawn_detached({ { "true" }, "/" }));
}

namespace {

// Starts a shell that writes what it was given, the moment it starts: its
// environment, session, signal state and open descriptors.
std::string report_of_child(const ProgramStart& base, const std::filesystem::path& record, const OwnEnvironment& own)
{
    // Only the folder of base is used; its arguments are replaced by the reporting script.
    ProgramStart command = base;
    // The descriptors and the state are read into variables first, so the report's own output file
    // is not among them. Field 6 of /proc/pid/stat is the session. The text goes to a .part file
    // that is then renamed, so the reader never meets half a report. The "sh" after the script
    // becomes $0, which makes the record path $1.
    command.argv = { "sh", "-c",
        "fds=$(ls -l /proc/$$/fd); stat=$(cat /proc/$$/stat); status=$(grep -E '^Sig(Blk|Ign)' /proc/$$/status); "
        "{ printf 'pid %s\\nsid %s\\n' \"$$\" \"$(echo \"$stat\" | cut -d' ' -f6)\"; echo \"$status\"; echo \"$fds\"; env; }"
        " > \"$1.part\" && mv \"$1.part\" \"$1\"",
        "sh", record.string() };
    EXPECT_TRUE(spawn_detached(command, {}, own));
    return wait_for_file(record);
}

// Gives the first line with this prefix, or an empty string, which the caller can compare to show
// that a variable is absent.
std::string line_starting(const std::string& text, std::string_view prefix)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(prefix))
            return line;
    }
    return {};
}

}

TEST(SpawnDetached, the_child_is_the_users_not_ours)
{
    TempDir work;
    // A descriptor without close-on-exec, a blocked signal and an ignored
    // one, all of which a child would inherit through exec.
    auto leaked = work / "leaked-descriptor";
    // Opened without O_CLOEXEC on purpose, so it stays open across exec unless the start closes
    // it.
    int descriptor = ::open(leaked.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(descriptor, 0);
    sigset_t blocked, previous_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask);
    // An ignored signal stays ignored through exec, while a handler would be reset.
    auto previous_handler = std::signal(SIGUSR2, SIG_IGN);

    ::setenv("BRINDLEWICK_TEST_USERS", "the user's", 1);
    // set_default sets a variable only where the user has none, and tells by its result whether it
    // did. The object remembers which ones are the app's own, so that the child can be started
    // without them.
    OwnEnvironment own;
    EXPECT_TRUE(own.set_default("BRINDLEWICK_TEST_OWN", "ours"));
    EXPECT_FALSE(own.set_default("BRINDLEWICK_TEST_USERS", "ours"));
    EXPECT_STREQ(std::getenv("BRINDLEWICK_TEST_OWN"), "ours");

    auto record = work / "report";
    // The child has to start while the descriptor, the signal changes and the variables are still
    // in place; the lines after it undo them for the tests that follow.
    std::string report = report_of_child({ {}, work.path().string() }, record, own);

    ::close(descriptor);
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    std::signal(SIGUSR2, previous_handler);
    ::unsetenv("BRINDLEWICK_TEST_OWN");
    ::unsetenv("BRINDLEWICK_TEST_USERS");

    std::string pid = line_starting(report, "pid ").substr(4);
    ASSERT_FALSE(pid.empty()) << report;
    // A process that leads its own session has a session number equal to its process number.
    EXPECT_EQ(line_starting(report, "sid "), "sid " + pid) << "a session of its own";
    // The test process itself belongs to another session.
    EXPECT_NE(std::to_string(::getsid(0)), pid);
    for (const char* stream : { " 0 -> /dev/null", " 1 -> /dev/null", " 2 -> /dev/null" })
        EXPECT_NE(report.find(stream), std::string::npos) << stream << "\n" << report;
    // ls prints the target of each open descriptor, so a leaked one would show its path here.
    EXPECT_EQ(report.find(leaked.string()), std::string::npos) << report;
    // The standard signals, 1 to 31; the C library's own real-time signals
    // above them are its business.
    auto standard_signals = [&report](std::string_view field) {
        // The line holds a hexadecimal mask after the field name and a tab. If it is missing, all
        // bits are returned set, so the checks for 0 fail instead of passing on nothing.
        std::string line = line_starting(report, field);
        // Signal n is bit n - 1, so the mask of 31 ones keeps signals 1 to 31 and drops the
        // real-time ones.
        return line.empty() ? ~0ull : std::stoull(line.substr(field.size() + 1), nullptr, 16) & 0x7fffffffull;
    };
    EXPECT_EQ(standard_signals("SigBlk:"), 0u) << report;
    EXPECT_EQ(standard_signals("SigIgn:"), 0u) << report;
    // The app's own variable is set in this process but must not reach the child.
    EXPECT_EQ(line_starting(report, "BRINDLEWICK_TEST_OWN="), "");
    // The user's value arrives as it was, since the refused default did not replace it.
    EXPECT_EQ(line_starting(report, "BRINDLEWICK_TEST_USERS="), "BRINDLEWICK_TEST_USERS=the user's");
    // The rest of the environment is still passed on; an empty one would satisfy the check for the
    // app's own variable just as well.
    EXPECT_NE(line_starting(report, "PATH="), "");
}
