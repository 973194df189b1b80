/*
 * Follows a suggestion line of a cheat sheet on its way to values in a form. parse_suggestion
 * splits the line into name, command and options, run_captured runs the command under limits of
 * time and size, and suggested_choices cuts the output into header and choices. CapturedRuns ties
 * a run to the form that asked for it, and the last test drives the chain through suggest_values
 * and map_suggested_value. Real processes are started, so the helpers at the top poll with a
 * deadline for process numbers and for processes to end.
 */
#include "bridge/calls.h"
#include "bridge/suggestions.h"
#include "launch/captured_run.h"
#include "snippets/suggestion.h"
#include "test_support.h"

#include <chrono>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace brindlewick;
using namespace brindlewick::testing;
namespace fs = std::filesystem;

namespace {

// Signal 0 delivers nothing and only asks whether the process is there. A killed child that nobody
// has waited for still counts as existing, so "gone" also means reaped.
bool process_exists(pid_t pid)
{
    return ::kill(pid, 0) == 0;
}

// A kill takes effect a little later than the call, so this looks again every 10 ms and returns at
// the first miss. The steady clock keeps a change of the system time from stretching or cutting
// the limit.
bool gone_within(pid_t pid, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (!process_exists(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits up to 200 times 10 ms, about two seconds, for a number written by a shell's echo. The
// closing line end shows that the number is complete; without that check "12" could be read from a
// half-written "1234". A result of -1 means that none came in time, and kill takes -1 for every
// process it may signal, not for one.
pid_t read_pid(const fs::path& path)
{
    for (int i = 0; i < 200; ++i) {
        if (fs::exists(path) && !read_file(path).empty() && read_file(path).back() == '\n')
            return static_cast<pid_t>(std::stol(read_file(path)));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// The script stays one argument after -c. The default folder is why a bare pwd below prints "/".
ProgramStart sh(std::string script, std::string folder = "/")
{
    return { { "/bin/sh", "-c", std::move(script) }, std::move(folder) };
}

}

TEST(ParseSuggestion, reads_the_name_the_command_and_navis_options)
{
    struct Case {
        const char* label;
        const char* text;
        // nullopt means the line is no suggestion at all. A bad option does not lead there; it
        // only leaves that option at its default.
        std::optional<Suggestion> expected;
    };
    // The options stand in the order column, delimiter, header lines, map. Quotes around an
    // option's value are taken off, so '\\s+' arrives as the bare expression, while quotes in the
    // command stay for the shell to read. Only a --- that is a word of its own ends the command:
    // neither a---b nor ---x does. The last row has a name and options but nothing between them,
    // and is refused.
    const Case kCases[] = {
        { "a plain command", " branch: git branch --format='%(refname:short)'", Suggestion { "branch", "git branch --format='%(refname:short)'", {}, {} } },
        { "column, delimiter, header lines and map", " pod: kubectl get pods --- --column 1 --delimiter '\\s+' --header-lines 1 --map \"cut -d/ -f2\"",
            Suggestion { "pod", "kubectl get pods", { 1, "\\s+", 1, "cut -d/ -f2" }, {} } },
        { "options written with =", " x: ls --- --column=3 --header-lines=2", Suggestion { "x", "ls", { 3, "", 2, "" }, {} } },
        { "fzf's own options are read over", " x: ls --- --multi --preview 'cat {}' --column 2 --fzf-overrides '--no-select-1'",
            Suggestion { "x", "ls", { 2, "", 0, "" }, {} } },
        { "--- inside a word is the command's", " x: echo a---b ---x", Suggestion { "x", "echo a---b ---x", {}, {} } },
        { "a column that is no number, or 0, is none", " x: ls --- --column two --header-lines -1", Suggestion { "x", "ls", {}, {} } },
        { "an option without its value at the end", " x: ls --- --column", Suggestion { "x", "ls", {}, {} } },
        { "no colon", " x ls", std::nullopt },
        { "no name", " : ls", std::nullopt },
        { "a name with a blank", " a b: ls", std::nullopt },
        { "no command", " x:   --- --column 1", std::nullopt },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(parse_suggestion(c.text), c.expected);
    }
}

TEST(ShellWords, splits_at_blanks_and_keeps_quoted_text)
{
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    // Inside double quotes a backslash is dropped before a quote, a backslash or a dollar sign,
    // but \n stays two characters. Inside single quotes every backslash stays, which lets an
    // expression such as '\s\s+' through whole. Quoted parts touching plain ones join into one
    // word, an empty pair of quotes is still a word, and an open quote runs to the end of the
    // text.
    const Case kCases[] = {
        { "a  b\tc", { "a", "b", "c" } },
        { "'a b' \"c d\"", { "a b", "c d" } },
        { R"("a \"q\" \\ \$x \n")", { R"(a "q" \ $x \n)" } },
        { R"('\s\s+')", { R"(\s\s+)" } },
        { "x'y z'w", { "xy zw" } },
        { "''", { "" } },
        { "'open", { "open" } },
        { R"(a\ b)", { "a b" } },
        { "", {} },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shell_words(c.text), c.expected);
    }
}

TEST(SuggestedChoices, cuts_lines_into_header_choices_and_columns)
{
    struct Case {
        const char* label;
        std::string output;
        SuggestionOptions options;
        std::vector<std::string> header;
        // Pairs of the whole line as shown and the value taken from it.
        std::vector<std::pair<std::string, std::string>> choices;
    };
    // Columns count from 1. With ":" and column 3, "a:b:c" gives "c", while "d:e" has only two
    // columns and stays on offer with an empty value. The default delimiter needs two blanks, so
    // "web 1   Running" splits before "Running" and not inside "web 1". The tab is passed as a
    // backslash and a t, which the regular expression reads as a tab. The stray byte becomes
    // U+FFFD, three bytes in UTF-8.
    const Case kCases[] = {
        { "each line a choice, empty lines none", "main\n\ndev\r\nfeature/x", {}, {}, { { "main", "main" }, { "dev", "dev" }, { "feature/x", "feature/x" } } },
        { "header lines are shown, not offered", "NAME  READY\nweb-1  1/1\n", { std::nullopt, "", 1, "" }, { "NAME  READY" }, { { "web-1  1/1", "web-1  1/1" } } },
        { "a column at navi's default delimiter, two blanks", "web 1   Running\ndb    Done\n", { 2, "", 0, "" }, {},
            { { "web 1   Running", "Running" }, { "db    Done", "Done" } } },
        { "a column at a delimiter of the user's", "a:b:c\nd:e\n", { 3, ":", 0, "" }, {}, { { "a:b:c", "c" }, { "d:e", "" } } },
        { "a tab", "x\ty\n", { 1, "\\t", 0, "" }, {}, { { "x\ty", "x" } } },
        { "bytes that are not UTF-8 are repaired", "a\xff\n", {}, {}, { { "a\xEF\xBF\xBD", "a\xEF\xBF\xBD" } } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        auto got = suggested_choices(c.output, c.options);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->header, c.header);
        std::vector<std::pair<std::string, std::string>> choices;
        for (const auto& choice : got->choices)
            choices.emplace_back(choice.line, choice.value);
        EXPECT_EQ(choices, c.choices);
    }
    // An unclosed group does not compile; the error comes back as a result that names the
    // delimiter instead of an exception.
    EXPECT_EQ(suggested_choices("a\n", { 1, "(", 0, "" }).error().message, "the delimiter ( is no regular expression");
    std::string many;
    for (int i = 0; i < 20'000; ++i)
        many += "x\n";
    // Surplus lines are dropped without an error.
    EXPECT_EQ(suggested_choices(many, {})->choices.size(), kMaxSuggestedChoices);
    EXPECT_TRUE(suggested_choices(std::string(5000, 'x') + "\nok\n", {})->choices.size() == 1) << "an overlong line is no choice";
}

TEST(RunCaptured, gives_the_output_run_in_the_folder_with_the_input)
{
    TempDir folder;
    // cat returns only when its input ends, so this also needs the input to be closed once "typed"
    // is written; otherwise the run would last until its time limit. The text after the last line
    // end must come back too.
    auto got = run_captured(sh("pwd; cat; printf 'no line end'"), "typed\n", {}, nullptr);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->output, "/\ntyped\nno line end");
    EXPECT_FALSE(got->cut);
    got = run_captured(sh("pwd", folder.path().string()), "", {});
    EXPECT_EQ(got->output, folder.path().string() + "\n");
    // A program that reads none of a large input is no trouble.
    EXPECT_TRUE(run_captured(sh("echo x"), std::string(4 * 1024 * 1024, 'y'), {}).has_value());
}

TEST(RunCaptured, reports_failures_and_stops_the_whole_group)
{
    TempDir folder;
    EXPECT_EQ(run_captured(sh("echo x; exit 3"), "", {}).error().message, "the command exited with status 3");
    // A missing program and a missing folder look alike to the system, so the message has to tell
    // which of the two it was.
    EXPECT_EQ(run_captured({ { "/no/such/program" }, "/" }, "", {}).error().message, "cannot start /no/such/program: no such program");
    EXPECT_EQ(run_captured(sh("true", "/no/such/folder"), "", {}).error().message, "cannot start /bin/sh: the folder /no/such/folder does not exist");

    // A command that outlives its time is killed with what it started.
    auto pid_file = folder / "pid";
    auto start = std::chrono::steady_clock::now();
    // (Time enough for a busy machine to start the job and say its number.)
    auto slow = run_captured(sh("sleep 30 & echo $! > '" + pid_file.string() + "'; wait"), "", { std::chrono::milliseconds(1500), 1024 });
    EXPECT_EQ(slow.error().message, "the command took longer than 1500 ms");
    // The job sleeps for 30 seconds, so an end within 5 can only come from the limit of 1500 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // This is the number of the background sleep and not of the shell. Killing the shell alone
    // would leave it running, so its end shows that the whole group was reached.
    auto sleeper = read_pid(pid_file);
    ASSERT_GT(sleeper, 0);
    EXPECT_TRUE(gone_within(sleeper, std::chrono::seconds(2))) << "the background job went with the command";

    // Output past the cap is cut, and the writer stopped.
    auto cut = run_captured(sh("yes"), "", { std::chrono::seconds(5), 1000 });
    // yes never stops by itself. Reaching the cap is a result with the cut flag set and exactly
    // 1000 bytes, not an error.
    ASSERT_TRUE(cut.has_value());
    EXPECT_TRUE(cut->cut);
    EXPECT_EQ(cut->output.size(), 1000u);
}

TEST(CapturedRuns, a_cancel_or_another_form_ends_a_run_at_once)
{
    TempDir folder;
    CapturedRuns runs;
    // Returns only after the pid file is written, so the run is surely under way when the test
    // ends it. exec puts sleep in the shell's place, which makes $$ the number of the sleeper
    // itself.
    auto run_slow = [&](const std::string& owner, const std::string& name) {
        // A promise cannot be copied, so the callback shares it. Setting its value twice would
        // throw, so a run has to answer just once.
        auto answer = std::make_shared<std::promise<Result<Captured>>>();
        auto pid_file = folder / name;
        runs.start(owner, sh("echo $$ > '" + pid_file.string() + "'; exec sleep 30"), "", { std::chrono::seconds(20), 1024 },
            [answer](Result<Captured> result) { answer->set_value(std::move(result)); });
        return std::make_pair(answer->get_future(), read_pid(pid_file));
    };
    auto [first, first_pid] = run_slow("form-1", "one");
    ASSERT_GT(first_pid, 0);
    runs.cancel("form-1");
    // Three seconds is well below both the sleep of 30 and the limit of 20, so the answer must
    // come from the cancel.
    ASSERT_EQ(first.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_EQ(first.get().error().message, kRunCancelled);
    EXPECT_TRUE(gone_within(first_pid, std::chrono::seconds(2)));

    auto [second, second_pid] = run_slow("form-2", "two");
    // Nobody cancels form-2; starting a run for another owner is what ends it.
    auto [third, third_pid] = run_slow("form-3", "three");
    ASSERT_EQ(second.wait_for(std::chrono::seconds(3)), std::future_status::ready) << "a new form's run ends the old form's";
    EXPECT_EQ(second.get().error().message, kRunCancelled);
    EXPECT_TRUE(gone_within(second_pid, std::chrono::seconds(2)));
    // The newer run must survive the end of the older one, until close() ends it too.
    EXPECT_TRUE(process_exists(third_pid));
    runs.close();
    EXPECT_EQ(third.get().error().message, kRunCancelled);
    EXPECT_TRUE(gone_within(third_pid, std::chrono::seconds(2)));
}

TEST(SuggestValues, runs_the_cheat_sheets_line_in_its_folder_and_maps_the_choice)
{
    TempDir home;
    auto cheats = home / ".config" / "brindlewick" / "snippets";
    fs::create_directories(cheats);
    // The script lists *.txt relative to its working directory, so it finds a.txt and b.txt only
    // when run in the folder of the cheat sheet. The map option turns the chosen value into
    // capitals.
    write_file(cheats / "files.cheat", "% files\n# Show one\ncat <file>\n$ file: printf 'NAME   SIZE\\n'; for f in *.txt; do printf '%s   1\\n' \"$f\"; done"
                                       " --- --header-lines 1 --column 1 --map \"tr a-z A-Z\"\n");
    write_file(cheats / "a.txt", "");
    write_file(cheats / "b.txt", "");
    auto app = app_with({ { "HOME", home.path().string() }, { "SHELL", "/bin/sh" } });
    RecordingStarter starter;
    Launcher launcher(app, starter, installed({}));
    CallContext context { .app = app, .launcher = launcher };

    // Turns a call that answers through a callback into one that returns its result, waiting up to
    // five seconds for it.
    auto ask = [&](auto call) {
        auto answer = std::make_shared<std::promise<Result<Json>>>();
        call([answer](Result<Json> result) { answer->set_value(std::move(result)); });
        auto future = answer->get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        return future.get();
    };
    auto values = ask([&](Responder respond) { suggest_values(context, "cat <file>", "file", "form-1", respond); });
    ASSERT_TRUE(values.has_value()) << values.error().message;
    // The first output line went to the header, and column 1 cuts "a.txt   1" to "a.txt". "map"
    // only tells the page that a map command exists; the values are not yet mapped.
    EXPECT_EQ(*values, Json::parse(R"({"header": ["NAME   SIZE"], "choices": [{"line": "a.txt   1", "value": "a.txt"}, {"line": "b.txt   1", "value": "b.txt"}],
        "map": true, "cut": false})"));
    // Mapping is a second call, made for the one chosen value. The answer has no line end.
    auto mapped = ask([&](Responder respond) { map_suggested_value(context, "cat <file>", "file", "b.txt", "form-1", respond); });
    EXPECT_EQ(*mapped, Json("B.TXT"));

    // The page names a snippet; a command that no file holds never runs.
    auto unknown = ask([&](Responder respond) { suggest_values(context, "touch <file>", "file", "form-1", respond); });
    EXPECT_EQ(unknown.error().message, "no snippet of your files suggests values for <file>");

    // The app object is kept, so the switch must take effect from the file at the next call.
    // Turned off, the answer is null and not an error.
    write_file(home / ".config" / "brindlewick" / "config.toml", "[snippets]\nsuggestions = false\n");
    auto off = ask([&](Responder respond) { suggest_values(context, "cat <file>", "file", "form-1", respond); });
    EXPECT_EQ(*off, Json(nullptr));
}
