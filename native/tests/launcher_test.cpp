/*
 * Checks how a request to open a folder becomes a started program, from the choice of command line
 * to the report of a start that failed. launch_plan is tested as a function of request, config,
 * installed programs and environment, while spawn_detached runs real processes, mostly short sh
 * scripts. The Launcher tests put a recording or a holding ProgramStarter in place of processes,
 * and those about time pass a clock they move by hand, so repeats and limits need no waiting.
 * OutcomeWaiter hands the outcome of a watched start from the callback to the waiting test.
 */
#include "launch/launcher.h"
#include "test_support.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace brindlewick;
using namespace brindlewick::testing;

using Argv = std::vector<std::string>;

// Each row sets up rivals for one request and names the command that must win. Only the front of
// the plan is compared here; what follows a failed first choice is tested through Launcher further
// down.
TEST(LaunchPlan, chooses_the_program_for_each_way)
{
    // The space shows that the folder goes into argv as part of one element, neither split nor
    // quoted.
    const std::string kFolder = "/home/ann/my site";
    // The editor template has no {path}, so its row shows the folder added at the end; in the
    // other two it replaces the placeholder. None of the three programs is in the installed set of
    // its row: a configured program is planned without having to be found first.
    UserConfig configured {
        ProgramTemplate { "kitty", "--directory", "{path}" },
        ProgramTemplate { "code", "--new-window" },
        ProgramTemplate { "nautilus", "{path}" },
    };
    // With no editor configured, $EDITOR runs inside this terminal: the template comes first, then
    // wezterm's -- and the editor.
    UserConfig terminal_only { ProgramTemplate { "wezterm", "start", "--cwd", "{path}" }, std::nullopt, std::nullopt };
    struct Case {
        const char* label;
        OpenWith way;
        UserConfig config;
        std::set<std::string> programs;
        Variables variables;
        std::optional<Argv> expected; // nothing: an error
    };
    // An editor from $VISUAL or $EDITOR is split at spaces and follows the terminal's own
    // arguments, after the separator that terminal takes: none for xdg-terminal-exec, -- for
    // gnome-terminal and wezterm, -x for xfce4-terminal, -e for xterm and for the unknown st. The
    // folder is not an argument of such an editor. A known editor on PATH goes before $EDITOR, and
    // the order among several does not come from the set: it lists gedit first, yet subl is
    // expected.
    const Case kCases[] = {
        // Terminal.
        { "the configured terminal", OpenWith::Terminal, configured, { "xdg-terminal-exec" }, {}, Argv { "kitty", "--directory", kFolder } },
        { "xdg-terminal-exec before $TERMINAL", OpenWith::Terminal, {}, { "xdg-terminal-exec", "foot" }, { { "TERMINAL", "foot" } },
            Argv { "xdg-terminal-exec", "--dir=" + kFolder } },
        { "$TERMINAL before x-terminal-emulator", OpenWith::Terminal, {}, { "x-terminal-emulator", "foot" }, { { "TERMINAL", "foot" }, { "WAYLAND_DISPLAY", "wayland-1" } },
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
        auto plan = launch_plan({ c.way, kFolder }, c.config, installed(c.programs), environment(c.variables));
        if (!c.expected) {
            ASSERT_FALSE(plan.has_value());
            // Rows without a command need some message to show the user; its wording is not fixed
            // here.
            EXPECT_FALSE(plan.error().message.empty());
            continue;
        }
        ASSERT_TRUE(plan.has_value()) << plan.error().message;
        EXPECT_EQ(plan->front().argv, *c.expected);
        // Holds for each planned row, and matters most for xterm, whose argv does not mention the
        // folder at all.
        EXPECT_EQ(plan->front().working_directory, kFolder);
    }
}

// A relative folder named -n or -e would look like an option to the program. An absolute path
// begins with a slash, so it cannot. The trailing slash goes too: /work/-n/ becomes /work/-n.
TEST(LaunchPlan, the_folder_is_made_absolute_so_it_is_never_an_option)
{
    UserConfig config { std::nullopt, ProgramTemplate { "code" }, std::nullopt };
    auto plan = launch_plan({ OpenWith::Editor, "/work/-n/" }, config, installed({}), environment({}));
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->front().argv, (Argv { "code", "/work/-n" }));
    EXPECT_EQ(plan->front().working_directory, "/work/-n");

    // A known current directory, so that the relative folder -e has a predictable absolute form.
    TempDir cwd;
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(cwd.path());
    auto relative = launch_plan({ OpenWith::Terminal, "-e" }, {}, installed({ "alacritty" }), environment({}));
    // The current directory belongs to the whole process. It is set back before the assertions,
    // because a failed ASSERT returns at once and would leave later tests in this folder.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(relative.has_value());
    // The system reports the current directory with links resolved, so the expected path needs
    // canonical too. -e is added afterwards, as canonical fails on a path that does not exist, and
    // no such folder was made.
    auto expected = (std::filesystem::canonical(cwd.path()) / "-e").string();
    EXPECT_EQ(relative->front().argv, (Argv { "alacritty", "--working-directory", expected }));
}

// These failures are known when spawn_detached returns and come back in its result, with no watch
// needed. The last part then starts a real script and reads what it was given.
TEST(SpawnDetached, starts_in_the_folder_or_says_why_not)
{
    TempDir bin;
    TempDir work;
    // Spaces, a semicolon and a command substitution would change the name if a shell read it, so
    // the script must report it back unaltered.
    auto folder = work / "a folder; $(touch pwned)";
    std::filesystem::create_directory(folder);
    auto record = work / "record";
    // The script writes its working directory and then each argument on a line of its own. The
    // braces send both through one redirection into the record.
    write_file(bin / "stand-in", "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + record.string() + "'\n");
    // Running the script takes the execute permission; the file written next goes without it, for
    // the row that expects a refusal.
    std::filesystem::permissions(bin / "stand-in", std::filesystem::perms::owner_all);
    write_file(bin / "not-executable", "");

    struct Case {
        const char* label;
        ProgramStart command;
        std::string error;
    };
    // The message tells the causes apart. In the last row the program is there and the folder is
    // not, so the text must blame the folder and not the program.
    const Case kCases[] = {
        { "not on PATH", { { "brindlewick-no-such-editor", "x" }, folder.string() }, "cannot start brindlewick-no-such-editor: not found on PATH" },
        { "a path that is no program", { { (bin / "gone").string() }, folder.string() }, "cannot start " + (bin / "gone").string() + ": no such program" },
        { "a file that may not be run", { { (bin / "not-executable").string() }, folder.string() }, "cannot start " + (bin / "not-executable").string() + ": not allowed to run it" },
        { "a folder that is gone", { { (bin / "stand-in").string() }, (work / "gone").string() },
            "cannot start " + (bin / "stand-in").string() + ": the folder " + (work / "gone").string() + " does not exist" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        auto started = spawn_detached(c.command);
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error().message, c.error);
    }

    // The folder is both the only argument and the working directory, so the record must hold it
    // twice.
    ASSERT_TRUE(spawn_detached({ { (bin / "stand-in").string(), folder.string() }, folder.string() }).has_value());
    // The script runs on its own after the call returns, so look for its record for up to 200 x 20
    // ms = 4 seconds.
    for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The shell creates the record when it opens the redirection, before pwd has written anything;
    // the pause lets the text arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_file(record), folder.string() + "\n" + folder.string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(work / "pwned"));
}

namespace {

// Waits for the one outcome a watched start reports.
struct OutcomeWaiter {
    // Held by the callback while it stores the outcome and by wait() while it looks for it.
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<StartOutcome> outcome;

    // The callback keeps a plain this pointer, so the waiter must stay alive, at the same address,
    // for as long as a report can still come.
    StartWatch watch()
    {
        return [this](StartOutcome reported) {
            std::lock_guard lock(mutex);
            outcome = std::move(reported);
            changed.notify_all();
        };
    }
    StartOutcome wait()
    {
        std::unique_lock lock(mutex);
        // The predicate is tested before sleeping, so an outcome reported before wait() is called
        // is not missed. The limit of 20 seconds keeps a missing report from hanging the run.
        changed.wait_for(lock, std::chrono::seconds(20), [this] { return outcome.has_value(); });
        // No test expects a signal of -1, so a timeout shows up as a failed comparison.
        return outcome.value_or(StartOutcome { StartOutcome::Kind::Signalled, -1, "no outcome reported" });
    }
};

}

// A watched start reports once: when the program ends within the start window, or as Running when
// the window has passed.
TEST(SpawnDetached, a_watched_start_tells_how_the_program_fared)
{
    struct Case {
        const char* label;
        std::string script;
        StartOutcome::Kind kind;
        // The exit status or the signal number, and 0 for a program that still runs.
        int code;
        std::string line;
        bool started;
    };
    // Exit 0 and still running both count as started; another status or a signal does not. The
    // line is the first one that is not blank, trimmed: the first script writes two blank lines,
    // then "  unknown option --foo  ", then its usage. In the last row \303 begins a two-byte
    // character that never ends, so U+FFFD, the bytes EF BF BD, takes its place. $$ is the shell's
    // own process id, so the signal ends the very process being watched.
    const Case kCases[] = {
        { "exits at once with an error", "printf '\\n  \\n  unknown option --foo  \\nusage: x\\n' >&2; exit 3", StartOutcome::Kind::Exited, 3, "unknown option --foo", false },
        { "exits with an error and says nothing", "exit 230", StartOutcome::Kind::Exited, 230, "", false },
        { "hands its window to a server and exits 0", "echo 'handed over' >&2; exit 0", StartOutcome::Kind::Exited, 0, "handed over", true },
        { "ended by a signal", "kill -9 $$", StartOutcome::Kind::Signalled, 9, "", false },
        { "keeps running", "echo 'warming up' >&2; exec sleep 30", StartOutcome::Kind::Running, 0, "warming up", true },
        { "not UTF-8", "printf 'caf\\303 \\n' >&2; exit 1", StartOutcome::Kind::Exited, 1, "caf\xEF\xBF\xBD", false },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        OutcomeWaiter waiter;
        // 700 ms leaves the short scripts time to end and is far below the 30 seconds of the
        // sleeping one. The empty second member asks for no late report.
        ASSERT_TRUE(spawn_detached({ { "sh", "-c", c.script }, "/" }, ChildWatch { waiter.watch(), {}, std::chrono::milliseconds(700) }).has_value());
        StartOutcome outcome = waiter.wait();
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.error_line, c.line);
        EXPECT_EQ(outcome.started(), c.started);
    }
}

// A writer blocks once its pipe is full and nobody reads. The script creates its done file as the
// last step, so the file appears only if neither burst of 300000 bytes got stuck.
TEST(SpawnDetached, a_program_that_writes_much_to_standard_error_is_never_held_up)
{
    TempDir work;
    auto done = work / "done";
    // Far more than a pipe holds, before and after the start window.
    std::string script = "head -c 300000 /dev/zero | tr '\\0' x >&2; sleep 0.5; head -c 300000 /dev/zero >&2; echo ok > '" + done.string() + "'";
    OutcomeWaiter waiter;
    OutcomeWaiter late;
    // The first duration is the start window, the second bounds the watch for a late failure. The
    // script sleeps 0.5 s after its first burst, so it is still running when the 200 ms window
    // ends.
    ASSERT_TRUE(spawn_detached({ { "sh", "-c", script }, "/" }, ChildWatch { waiter.watch(), late.watch(), std::chrono::milliseconds(200), std::chrono::milliseconds(400) }).has_value());
    StartOutcome outcome = waiter.wait();
    EXPECT_TRUE(outcome.started());
    // The first burst is 300000 times x with no line break, so the line has no end of its own and
    // must be held to the limit.
    EXPECT_LE(outcome.error_line.size(), kStartErrorBytes);
    for (int i = 0; i < 500 && !std::filesystem::exists(done); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(std::filesystem::exists(done));
    // The script's last command succeeds, so it exits 0, and that is no late failure.
    EXPECT_FALSE(late.outcome.has_value());
}

// The program first outlives its start window and is reported as Running. Its end then goes to the
// second callback, and only if it is a failure.
TEST(SpawnDetached, a_program_that_fails_after_its_start_is_reported_late)
{
    struct Case {
        const char* label;
        std::string script;
        std::optional<StartOutcome> late; // nothing: no late failure
    };
    // The failing scripts sleep 0.4 s, twice the start window of 200 ms, so their end cannot count
    // as a failed start. A late outcome carries the kind and the code but an empty error_line,
    // even where the script wrote its reason to standard error before or after the window.
    const Case kCases[] = {
        { "gives up after a while", "sleep 0.4; echo 'xdg-open: no method available for opening' >&2; exit 3",
            StartOutcome { StartOutcome::Kind::Exited, 3, "" } },
        { "killed after its start", "echo 'foot version: 1.13.1 +pgo' >&2; sleep 0.4; echo 'compositor went away' >&2; kill -9 $$",
            StartOutcome { StartOutcome::Kind::Signalled, 9, "" } },
        { "fails after its start, having said why", "echo 'foot version: 1.13.1' >&2; echo 'err: failed to connect to wayland' >&2; echo 'bye' >&2; sleep 0.4; exit 1",
            StartOutcome { StartOutcome::Kind::Exited, 1, "" } },
        { "ends well after its start", "sleep 0.4; exit 0", std::nullopt },
        { "outlives the watch", "exec sleep 3", std::nullopt },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        OutcomeWaiter started;
        OutcomeWaiter late;
        ASSERT_TRUE(spawn_detached({ { "sh", "-c", c.script }, "/" },
            ChildWatch { started.watch(), late.watch(), std::chrono::milliseconds(200), std::chrono::milliseconds(1500) }).has_value());
        // Waiting here first fixes the order: the start is settled before anything late is looked
        // at.
        EXPECT_EQ(started.wait().kind, StartOutcome::Kind::Running);
        if (!c.late) {
            // That nothing comes can only be shown by waiting, here for longer than the 1500 ms of
            // the late watch. The sleep of 3 seconds is still running by then.
            std::this_thread::sleep_for(std::chrono::milliseconds(1700));
            EXPECT_FALSE(late.outcome.has_value());
            continue;
        }
        StartOutcome outcome = late.wait();
        EXPECT_EQ(outcome.kind, c.late->kind);
        EXPECT_EQ(outcome.code, c.late->code);
        EXPECT_EQ(outcome.error_line, c.late->error_line);
    }
}

namespace {

// Linux lists each thread of a process as an entry in /proc/self/task, so counting the entries
// counts the threads.
std::size_t thread_count()
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

}

TEST(SpawnDetached, one_thread_watches_every_program)
{
    // The watcher's own thread is started by the first program.
    ASSERT_TRUE(spawn_detached({ { "true" }, "/" }).has_value());
    // Taken after the first start, so that the watcher's thread is already in the count.
    std::size_t before = thread_count();
    constexpr int kPrograms = 40;
    // Each watch points at its waiter. unique_ptr keeps the waiters in place while the vector
    // grows, and a struct with a mutex could not be moved anyway.
    std::vector<std::unique_ptr<OutcomeWaiter>> waiters;
    for (int i = 0; i < kPrograms; ++i) {
        waiters.push_back(std::make_unique<OutcomeWaiter>());
        ASSERT_TRUE(spawn_detached({ { "sh", "-c", "echo started >&2; sleep 1" }, "/" },
            ChildWatch { waiters.back()->watch(), {}, std::chrono::milliseconds(300) }).has_value());
    }
    // Forty more starts may not add a thread. The count is taken right after the starts and again
    // when the outcomes are in, so a thread added in between and kept would show as well.
    EXPECT_EQ(thread_count(), before);
    for (auto& waiter : waiters)
        EXPECT_EQ(waiter->wait().error_line, "started");
    EXPECT_EQ(thread_count(), before);
}

// A line that announces an error, as err: or ERROR:, wins whatever the kind. Without one, the kind
// decides: a killed program is quoted by its last line, while the rows that exited expect the
// first line with text in it.
TEST(ErrorLineOf, picks_the_line_that_says_what_went_wrong)
{
    struct Case {
        const char* label;
        std::string text;
        StartOutcome::Kind kind;
        std::string line;
    };
    // Lines are trimmed at both ends, including the \r of a Windows line end, and blank ones are
    // passed over. An empty text gives an empty line, not an error.
    const Case kCases[] = {
        { "a banner, then the error", "foot version: 1.13.1 +pgo +ime\nerr: wayland.c:1353: failed to connect to wayland; no compositor running?\n", StartOutcome::Kind::Exited,
            "err: wayland.c:1353: failed to connect to wayland; no compositor running?" },
        { "the error, then the usage", "xterm: bad command line option \"--foo\"\nusage: xterm [-options ...]\n", StartOutcome::Kind::Exited,
            "xterm: bad command line option \"--foo\"" },
        { "killed: its last words", "starting\nloading theme\nlost the display\n", StartOutcome::Kind::Signalled, "lost the display" },
        { "killed after saying what failed", "starting\nERROR: out of memory\nshutting down\n", StartOutcome::Kind::Signalled, "ERROR: out of memory" },
        { "blank lines and spaces", "\n \t\n  kitty: Unknown option: --foo  \r\n", StartOutcome::Kind::Exited, "kitty: Unknown option: --foo" },
        { "nothing said", "", StartOutcome::Kind::Signalled, "" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(error_line_of(c.text, c.kind), c.line);
    }
}

// The program loses its folder, so /usr/bin/kitty is shown as kitty. The colon and the line appear
// only when there is a line, which keeps a silent program from ending in a bare colon.
TEST(DescribeFailedStart, names_the_program_its_status_and_its_first_line)
{
    struct Case {
        const char* label;
        std::string program;
        StartOutcome outcome;
        std::string text;
    };
    const Case kCases[] = {
        { "with a line", "/usr/bin/kitty", { StartOutcome::Kind::Exited, 1, "unknown option" }, "kitty exited with status 1: unknown option" },
        { "without one", "foot", { StartOutcome::Kind::Exited, 230, "" }, "foot exited with status 230" },
        { "a signal", "xterm", { StartOutcome::Kind::Signalled, 11, "" }, "xterm was ended by signal 11" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(describe_failed_start(c.program, c.outcome), c.text);
    }
}

// Launcher tries at most two terminals for one request. The starter records what it was asked to
// start and fails the programs named in the failing map with the message given there.
TEST(Launcher, a_failed_terminal_is_followed_by_the_next_one_once)
{
    struct Case {
        const char* label;
        std::set<std::string> installed;
        // Program name to the message its start fails with; a program not listed here starts.
        std::map<std::string, std::string> failing;
        std::vector<std::string> started;
        std::optional<std::string> note; // nothing: the launch fails
        std::string error;
    };
    // An empty note means the first choice started and there is nothing to tell. With three
    // installed and two failing, xterm is left alone and the error joins both messages. When only
    // one could be tried, its message stands by itself, without the "no terminal could be started"
    // in front.
    const Case kCases[] = {
        { "the first starts", { "x-terminal-emulator", "xterm" }, {}, { "x-terminal-emulator" }, "", "" },
        { "the first fails, the second starts", { "x-terminal-emulator", "xterm" }, { { "x-terminal-emulator", "x-terminal-emulator exited with status 1: no display" } },
            { "x-terminal-emulator", "xterm" }, "x-terminal-emulator exited with status 1: no display; opened xterm instead", "" },
        { "both fail, a third is never tried", { "x-terminal-emulator", "kitty", "xterm" },
            { { "x-terminal-emulator", "x-terminal-emulator exited with status 1" }, { "kitty", "kitty exited with status 2" } }, { "x-terminal-emulator", "kitty" },
            std::nullopt, "no terminal could be started: x-terminal-emulator exited with status 1; kitty exited with status 2" },
        { "the only one fails", { "xterm" }, { { "xterm", "xterm exited with status 1" } }, { "xterm" }, std::nullopt, "xterm exited with status 1" },
        { "none installed", {}, {}, {}, std::nullopt, "no terminal found: install one or set `terminal` in config.toml" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        // A fresh HOME has no config.toml, so the installed set alone decides which terminals are
        // tried.
        TempDir home;
        auto app = app_with({ { "HOME", home.path().string() } });
        RecordingStarter starter;
        starter.failing = c.failing;
        Launcher launcher(app, starter, installed(c.installed));
        std::optional<Result<std::string>> answer;
        launcher.launch({ OpenWith::Terminal, "/work/site" }, [&](Result<std::string> result) { answer = std::move(result); });
        // Nothing waits here: this starter answers during the call, so the result must be there
        // when launch() returns.
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(starter.programs(), c.started);
        if (c.note) {
            ASSERT_TRUE(answer->has_value()) << answer->error().message;
            EXPECT_EQ(**answer, *c.note);
        } else {
            ASSERT_FALSE(answer->has_value());
            EXPECT_EQ(answer->error().message, c.error);
        }
    }
}

TEST(Launcher, a_wrong_config_key_leaves_the_others_in_use)
{
    TempDir home;
    auto app = app_with({ { "HOME", home.path().string() } });
    std::filesystem::create_directories(home / ".config/brindlewick");
    // The editor is given as a string where the terminal has a list, which makes it the wrong key.
    // The installed set holds neither kitty nor code, so kitty can only come from the config, and
    // gedit shows that the editor was looked up as if none were configured.
    write_file(home / ".config/brindlewick/config.toml", "editor = \"code\"\nterminal = [\"kitty\"]\n");
    RecordingStarter starter;
    Launcher launcher(app, starter, installed({ "xterm", "gedit" }));
    launcher.launch({ OpenWith::Terminal, "/work/site" }, [](Result<std::string>) { });
    launcher.launch({ OpenWith::Editor, "/work/site" }, [](Result<std::string>) { });
    EXPECT_EQ(starter.programs(), (std::vector<std::string> { "kitty", "gedit" }));
}

// A terminal request is a repeat if it names the folder of the terminal opened last and comes less
// than 500 ms after it. A repeat starts nothing but is still answered with success.
TEST(Launcher, a_folder_asked_for_twice_within_the_interval_opens_one_terminal)
{
    struct Request {
        int at_ms;
        std::string folder;
        OpenWith way { OpenWith::Terminal };
    };
    struct Case {
        const char* label;
        std::vector<Request> requests;
        std::size_t started;
    };
    // 499 ms is still a repeat, 500 ms is not. Only the last folder counts, so a, b, a within 100
    // ms opens three. A repeat does not restart the interval: of the requests at 0, 400, 800 and
    // 1000 ms, the one at 400 is dropped, the one at 800 opens because the first is 800 ms old,
    // and the one at 1000 is dropped as only 200 ms have passed since then.
    const Case kCases[] = {
        { "a double click", { { 0, "/p/a" }, { 120, "/p/a" } }, 1 },
        { "a second click just inside the interval", { { 0, "/p/a" }, { 499, "/p/a" } }, 1 },
        { "a second click once the interval has passed", { { 0, "/p/a" }, { 500, "/p/a" } }, 2 },
        { "two rows in quick succession", { { 0, "/p/a" }, { 50, "/p/b" } }, 2 },
        { "back to the first row", { { 0, "/p/a" }, { 50, "/p/b" }, { 100, "/p/a" } }, 3 },
        { "the interval counts from the terminal opened", { { 0, "/p/a" }, { 400, "/p/a" }, { 800, "/p/a" }, { 1000, "/p/a" } }, 2 },
        { "the editor is never held back", { { 0, "/p/a", OpenWith::Editor }, { 100, "/p/a", OpenWith::Editor } }, 2 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        TempDir home;
        auto app = app_with({ { "HOME", home.path().string() } });
        RecordingStarter starter;
        auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
        // The launcher reads its time through the reference, so setting now moves its clock. now
        // is declared first and therefore outlives the launcher.
        Launcher launcher(app, starter, installed({ "xterm", "code" }), [&now] { return now; });
        auto start = now;
        std::size_t answered = 0;
        for (const auto& request : c.requests) {
            now = start + std::chrono::milliseconds(request.at_ms);
            // Adds 1 only for a success, so a repeat answered with an error would leave the count
            // short.
            launcher.launch({ request.way, request.folder }, [&](Result<std::string> result) { answered += result.has_value(); });
        }
        EXPECT_EQ(starter.started.size(), c.started);
        // A repeat is answered as a start: the terminal is on its way.
        EXPECT_EQ(answered, c.requests.size());
    }
}

namespace {

// Starts nothing and answers only when told: starts that stay in flight.
class HoldingStarter final : public ProgramStarter {
public:
    // As long as the kept callback is not called, the launcher has to count the program as
    // starting. The late callback is dropped, since nothing here fails later.
    void start(const ProgramStart&, Done done, FailedLate) override { pending.push_back(std::move(done)); }
    std::vector<Done> pending;
};

}

// Two limits apply apart from each other: how many programs may be starting at one time, and how
// many may be started within a minute.
TEST(Launcher, starts_are_bounded_in_flight_and_per_minute)
{
    TempDir home;
    auto app = app_with({ { "HOME", home.path().string() } });
    auto now = std::chrono::steady_clock::time_point {};
    auto clock = [&now] { return now; };

    // A burst while the first starts are still in their start window.
    HoldingStarter holding;
    Launcher launcher(app, holding, installed({ "xterm" }), clock);
    // Two more requests than may be in flight, so the last two must be refused.
    std::vector<std::optional<Result<std::string>>> answers(Launcher::kMaxStarting + 2);
    // Each request has a folder of its own. The clock stands still here, so the same folder would
    // be taken for a repeat and never reach the limit.
    for (std::size_t i = 0; i < answers.size(); ++i)
        launcher.launch({ OpenWith::Terminal, "/p/" + std::to_string(i) }, [&answers, i](Result<std::string> result) { answers[i] = std::move(result); });
    EXPECT_EQ(holding.pending.size(), Launcher::kMaxStarting);
    for (std::size_t i = Launcher::kMaxStarting; i < answers.size(); ++i) {
        ASSERT_TRUE(answers[i].has_value());
        ASSERT_FALSE(answers[i]->has_value());
        // The number is part of the expected text, so this line has to change together with
        // kMaxStarting.
        EXPECT_EQ(answers[i]->error().message, "not started: 4 programs are still starting; try again when they have");
    }
    // One start ends, in failure: its place is free again.
    holding.pending.front()(Error { "xterm exited with status 1" });
    // xterm is the only terminal installed, so the failure above has no second one to try, which
    // would have taken the free place.
    launcher.launch({ OpenWith::Terminal, "/p/again" }, [](Result<std::string>) { });
    // The starter does not remove the callback it has answered, so the new start makes one more
    // than the limit although only kMaxStarting are in flight.
    EXPECT_EQ(holding.pending.size(), Launcher::kMaxStarting + 1);

    // Starts that end at once are bounded by the minute.
    RecordingStarter recording;
    // A launcher of its own, as the one above still has starts in flight that would get its
    // requests refused.
    Launcher quick(app, recording, installed({ "xterm" }), clock);
    std::string refused;
    // One request more than the limit of 30, a second apart. The 30 starts fall at 1 to 30 s; the
    // request at 31 s finds them all within the last minute and is refused.
    for (std::size_t i = 0; i <= Launcher::kMaxStartsPerMinute; ++i) {
        now += std::chrono::seconds(1);
        quick.launch({ OpenWith::Terminal, "/p/" + std::to_string(i) }, [&refused](Result<std::string> result) {
            if (!result)
                refused = result.error().message;
        });
    }
    EXPECT_EQ(recording.started.size(), Launcher::kMaxStartsPerMinute);
    EXPECT_EQ(refused, "not started: 30 programs were started within a minute; try again in a moment");
    // The clock now stands at 62 s. The start made at 1 s is 61 seconds old and no longer counts,
    // so there is room for another.
    now += std::chrono::seconds(31);
    quick.launch({ OpenWith::Terminal, "/p/later" }, [](Result<std::string>) { });
    EXPECT_EQ(recording.started.size(), Launcher::kMaxStartsPerMinute + 1);
}

// A failure after the start goes to two places: the late callback of that launch and the
// launcher's general report. A launch that fails at once goes to the report too, with late set to
// false.
TEST(Launcher, a_late_failure_reaches_the_launch_and_the_report)
{
    TempDir home;
    auto app = app_with({ { "HOME", home.path().string() } });
    RecordingStarter starter;
    starter.failing = { { "x-terminal-emulator", "x-terminal-emulator exited with status 1" } };
    Launcher launcher(app, starter, installed({ "x-terminal-emulator", "xterm", "xdg-open" }));
    std::vector<LaunchFailure> reported;
    launcher.report_failures_to([&reported](const LaunchFailure& failure) { reported.push_back(failure); });

    std::optional<std::string> late;
    launcher.launch({ OpenWith::FileManager, "/p/a" }, [](Result<std::string>) { }, [&late](const Error& error) { late = error.message; });
    // xdg-open started, so the starter holds the late callback that the launcher passed along. The
    // check must stop the test if it is absent, as it is called next.
    ASSERT_EQ(starter.late.size(), 1u);
    // Plays a program that ends badly after its launch was already answered as started.
    starter.late[0](Error { "xdg-open exited with status 3" });
    EXPECT_EQ(late, "xdg-open exited with status 3");

    // A failure at once is reported too, after the second terminal was tried.
    starter.failing["xterm"] = "xterm exited with status 2";
    // Both terminals now fail. The report gets one entry for the whole launch, with the two
    // messages joined, and not one for each program tried.
    launcher.launch({ OpenWith::Terminal, "/p/b" }, [](Result<std::string>) { });
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].message, "xdg-open exited with status 3");
    EXPECT_TRUE(reported[0].late);
    EXPECT_EQ(reported[1].message, "no terminal could be started: x-terminal-emulator exited with status 1; xterm exited with status 2");
    EXPECT_FALSE(reported[1].late);
}
