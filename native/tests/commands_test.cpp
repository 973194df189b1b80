/*
 * Runs the native calls by name over real files in temporary folders, with a starter that records
 * programs and a popup controller in place of the desktop. call() dispatches one name and checks
 * the number of answers, and ok() builds on it for calls that must succeed. Settings, snippets and
 * configuration lie in the temporary home, so a call sees what earlier ones in the same test
 * wrote. Each test gets a new fixture and depends on no other test.
 */
#include "bridge/calls.h"
#include "desktop/popup.h"
#include "config/settings.h"
#include "test_support.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace brindlewick;
using namespace brindlewick::testing;

namespace {

// One dispatcher over a temporary home, answering into `answers`.
class Dispatcher : public ::testing::Test {
protected:
    // Runs one call; returns whether it was handled and its answer.
    std::pair<bool, std::optional<Result<Json>>> call(std::string_view name, const Json& args)
    {
        // The callback writes to these locals, so the answer must come before dispatch returns.
        // The count below checks this: one answer for a handled call and none for a name that was
        // not handled.
        std::optional<Result<Json>> answer;
        int answers = 0;
        bool handled = m_commands.dispatch(CallKey { name, std::nullopt }, args, m_caller, [&](Result<Json> result) {
            ++answers;
            answer = std::move(result);
        });
        EXPECT_EQ(answers, handled ? 1 : 0);
        return { handled, std::move(answer) };
    }

    // Runs a call that must succeed and returns its value. A failed call is recorded with its
    // error text and gives null without ending the test, so a call whose proper answer is null
    // still cannot fail unnoticed.
    Json ok(std::string_view name, const Json& args = Json::object())
    {
        auto [handled, answer] = call(name, args);
        EXPECT_TRUE(handled);
        if (!answer || !answer->has_value()) {
            ADD_FAILURE() << name << " failed: " << (answer ? answer->error().message : "no answer");
            return nullptr;
        }
        return answer_value(answer->value());
    }

    TempDir m_home;
    TempDir m_projects;
    UserFolders m_app = app_with({ { "HOME", m_home.path().string() } });
    RecordingStarter m_starter;
    // The launcher finds only these programs, which is why the tests below expect xterm, code and
    // xdg-open to be started.
    Launcher m_launcher { m_app, m_starter, installed({ "xterm", "code", "xdg-open" }) };
    PopupController m_popup;
    // No window is set at first. The call table goes on using this same object after it is built,
    // so a test can put a window into `m_context.popup` later, and the context must live as long
    // as the table.
    CallContext m_context { m_app, m_launcher, nullptr, &m_popup };
    CallTable m_commands = native_calls(m_context);
    Caller m_caller { kMainWindowLabel, "", "brindlewick://localhost/index.html" };
};

}

TEST_F(Dispatcher, runs_the_five_commands)
{
    EXPECT_EQ(ok("get_projects_root"), Json(nullptr));
    EXPECT_EQ(ok("list_projects"), Json::array());

    std::filesystem::create_directory(m_projects / "web");
    std::filesystem::create_directory(m_projects / "Api");
    EXPECT_EQ(ok("set_projects_root", { { "path", m_projects.path().string() }, { "extra", 1 } }), Json(nullptr));
    EXPECT_EQ(ok("get_projects_root"), Json(m_projects.path().string()));
    // The list has an order of its own: Api comes before web although web was created first.
    EXPECT_EQ(ok("list_projects"), (Json { "Api", "web" }));

    // The path, with its blank, becomes the working directory of the terminal and is no part of
    // the command, so it needs no quoting.
    EXPECT_EQ(ok("open_terminal_at", { { "path", "/work dir/web" } }), Json(nullptr));
    EXPECT_EQ(m_starter.started, (std::vector<ProgramStart> { { { "xterm" }, "/work dir/web" } }));

    EXPECT_EQ(ok("set_dialog_open", { { "open", true } }), Json(nullptr));
    EXPECT_TRUE(m_popup.dialog_open());
    EXPECT_EQ(ok("set_dialog_open", { { "open", false } }), Json(nullptr));
    EXPECT_FALSE(m_popup.dialog_open());
}

namespace {

// A window without a screen. It logs the calls made on it and keeps `visible` in step with show
// and hide, since the controller asks for that state. It starts visible, as a popup is when its
// page asks to hide it.
class RecordingWindow final : public PopupWindow {
public:
    Result<bool> is_visible() override { return visible; }
    void hide() override { log.push_back("hide"), visible = false; }
    void move_to(Point) override { log.push_back("move"); }
    void show() override { log.push_back("show"), visible = true; }
    void focus() override { log.push_back("focus"); }

    bool visible { true };
    std::vector<std::string> log;
};

}

TEST_F(Dispatcher, hide_popup_hides_the_window_without_counting_as_a_focus_loss)
{
    EXPECT_EQ(ok("hide_popup"), Json(nullptr)) << "before the shell has made its window";

    RecordingWindow window;
    m_context.popup = &window;
    EXPECT_EQ(ok("hide_popup", { { "ignored", true } }), Json(nullptr));
    EXPECT_EQ(window.log, std::vector<std::string> { "hide" });
    EXPECT_FALSE(window.visible);
    // The window is already hidden when the click arrives, and hide_popup must have left nothing
    // in the controller that would swallow that click. The position callback returns no point, so
    // showing the window cannot depend on one.
    m_popup.handle_icon_event({}, &window, [] { return std::optional<Point>(); });
    EXPECT_TRUE(window.visible) << "an icon click right after it still shows the popup";
}

TEST_F(Dispatcher, projects_root_exists_tells_a_missing_folder_from_an_empty_one)
{
    EXPECT_EQ(ok("projects_root_exists"), Json(false)) << "no folder stored";
    auto folder = m_projects / "code";
    // Storing a folder that does not exist succeeds, so a stored path says nothing about the disk.
    // The call has to look there each time, as its answer changes once the folder is created.
    ASSERT_TRUE(set_projects_root(m_app, folder.string()).has_value());
    EXPECT_EQ(ok("projects_root_exists"), Json(false));
    std::filesystem::create_directory(folder);
    EXPECT_EQ(ok("projects_root_exists"), Json(true));
    EXPECT_EQ(ok("list_projects"), Json::array()) << "the list says the same for both";
}

TEST_F(Dispatcher, runs_the_project_calls)
{
    std::filesystem::create_directories(m_projects / "api/.git");
    // The branch comes from this one file: `ref: refs/heads/main` gives `main`. The web folder has
    // no .git, and its entry then lacks the `branch` member instead of holding null.
    write_file(m_projects / "api/.git/HEAD", "ref: refs/heads/main\n");
    std::filesystem::create_directories(m_projects / "web");
    ASSERT_TRUE(set_projects_root(m_app, m_projects.path().string()).has_value());
    const std::string api = (m_projects / "api").string();
    const std::string web = (m_projects / "web").string();
    const Json area = ok("projects_area");
    EXPECT_EQ(area["projects"], (Json { { { "name", "api" }, { "path", api }, { "branch", "main" } }, { { "name", "web" }, { "path", web } } }));
    EXPECT_FALSE(ok("projects_area", { { "known", area["projects_version"] } }).contains("projects")) << "the page holds that list";
    // A number must be refused as a wrong type, and not be taken for a version that happens not to
    // match.
    auto [known_handled, wrong_known] = call("projects_area", { { "known", 1 } });
    // There are two levels here: the outer optional says that an answer came, the Result inside it
    // whether the call succeeded.
    ASSERT_TRUE(wrong_known.has_value());
    EXPECT_FALSE(wrong_known->has_value()) << "a version is text";

    EXPECT_EQ(ok("open_editor_at", { { "path", api } }), Json(nullptr));
    EXPECT_EQ(ok("open_folder_at", { { "path", web } }), Json(nullptr));
    EXPECT_EQ(m_starter.programs(), (std::vector<std::string> { "code", "xdg-open" }));
    // The newest comes first: web was opened after api. Opening a folder counts as a use just as
    // opening an editor does.
    EXPECT_EQ(ok("projects_area", { { "ignored", 1 } })["recent"], (Json { web, api }));

    // The answer is the list of pinned projects after the change, so the page can show it without
    // another call. Removing the last one gives an empty array, not null.
    EXPECT_EQ(ok("pin_project", { { "path", web }, { "pinned", true } }), (Json { web }));
    EXPECT_EQ(ok("projects_area")["pinned"], (Json { web }));
    EXPECT_EQ(ok("pin_project", { { "path", web }, { "pinned", false } }), Json::array());
}

TEST_F(Dispatcher, run_in_project_runs_the_snippet_in_a_terminal_there_and_keeps_it_recent)
{
    std::filesystem::create_directories(m_projects / "api");
    ASSERT_TRUE(set_projects_root(m_app, m_projects.path().string()).has_value());
    const std::string api = (m_projects / "api").string();
    // The snippet has characters that a shell treats specially, to show that it is passed on whole
    // and not pasted into the script text.
    const std::string snippet = "npm run dev # $(touch x); exec nothing";

    EXPECT_EQ(ok("run_in_project", { { "path", api }, { "command", snippet } }), Json(nullptr));
    ASSERT_EQ(m_starter.started.size(), 1u);
    // After `-c` and the script, sh takes the next argument as $0 and the one after it as $1. So
    // $1 is the snippet, which eval runs, and $0 is /bin/sh, which then replaces the finished
    // script and keeps the terminal open. The `#` in this snippet comments out only the rest of
    // the eval text, so `npm run dev` runs and the `exec "$0"` behind it still does.
    EXPECT_EQ(m_starter.started[0], (ProgramStart { { "xterm", "-e", "/bin/sh", "-c", "eval \"$1\"; exec \"$0\"", "/bin/sh", snippet }, api }));
    EXPECT_EQ(ok("projects_area")["recent"], (Json { api }));

    // The starter fails by program name, so from here on each start of xterm reports this error.
    m_starter.failing["xterm"] = "xterm exited with status 1";
    auto [handled, failed] = call("run_in_project", { { "path", api }, { "command", "make" } });
    ASSERT_TRUE(failed.has_value());
    EXPECT_FALSE(failed->has_value()) << "a terminal that did not start is an error";

    for (const char* refused : { "", " \n", "a\0b" }) {
        // strlen would stop at the NUL and turn the third text into a plain `a`, which is a valid
        // command. Its length of 3 is therefore given by hand, while the other two hold no NUL and
        // can be measured.
        auto [handled, answer] = call("run_in_project", { { "path", api }, { "command", std::string(refused, refused[0] == 'a' ? 3 : std::strlen(refused)) } });
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(answer->has_value());
    }
    // The two starts are the first snippet and `make`; the starter records a start even when it
    // fails.
    EXPECT_EQ(m_starter.started.size(), 2u) << "nothing starts for an empty command or one with a NUL";
}

TEST_F(Dispatcher, records_uses_and_answers_with_the_usage_after_each)
{
    EXPECT_EQ(ok("usage"), Json::object());
    Json first = ok("record_use", { { "key", "command:git status" } });
    ASSERT_TRUE(first.is_object());
    // The answer is the whole usage map and not just the recorded key; it has one entry because
    // this is the first use.
    EXPECT_EQ(first.size(), 1u);
    Json second = ok("record_use", { { "key", "command:git status" } });
    // Two uses just now weigh twice one.
    EXPECT_DOUBLE_EQ(second["command:git status"].get<double>(), 2 * first["command:git status"].get<double>());
    ok("record_use", { { "key", "project:/work/api" } });
    Json usage = ok("usage");
    EXPECT_EQ(usage.size(), 2u);
    // Two uses against one, so the command must weigh more although the project was used last.
    EXPECT_GT(usage["command:git status"].get<double>(), usage["project:/work/api"].get<double>());

    auto [handled, refused] = call("record_use", { { "key", "" } });
    EXPECT_TRUE(handled);
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->has_value());
    // The map equals the one read before, so the refused empty key added no entry and changed no
    // weight.
    EXPECT_EQ(ok("usage"), usage);
}

TEST_F(Dispatcher, argument_errors_name_key_command_and_reason_and_change_nothing)
{
    // A known value is stored first, so that the check after the loop would notice a refused call
    // that had still written its path.
    ASSERT_TRUE(set_projects_root(m_app, "/kept").has_value());
    struct Case {
        const char* name;
        Json args;
        std::string message;
    };
    // Key names are matched with their case, so `Path` leaves `path` missing. Null counts as a
    // value of the wrong type and not as a missing key. Arguments that are no object at all, such
    // as null or an array, are read as having no keys. A whole number is reported as an integer
    // and 1.5 as a number, and neither passes for a boolean. With several arguments, the message
    // names the one at fault.
    const Case kCases[] = {
        { "set_projects_root", Json::object(), "invalid args `path` for command `set_projects_root`: command set_projects_root missing required key path" },
        { "set_projects_root", { { "path", nullptr } }, "invalid args `path` for command `set_projects_root`: invalid type: found null, expected string" },
        { "set_projects_root", { { "path", 5 } }, "invalid args `path` for command `set_projects_root`: invalid type: found integer, expected string" },
        { "set_projects_root", { { "Path", "/x" } }, "invalid args `path` for command `set_projects_root`: command set_projects_root missing required key path" },
        { "open_terminal_at", { { "path", true } }, "invalid args `path` for command `open_terminal_at`: invalid type: found boolean, expected string" },
        { "open_terminal_at", { { "path", Json::array({ "/x" }) } }, "invalid args `path` for command `open_terminal_at`: invalid type: found array, expected string" },
        { "open_editor_at", Json::object(), "invalid args `path` for command `open_editor_at`: command open_editor_at missing required key path" },
        { "open_editor_at", { { "path", nullptr } }, "invalid args `path` for command `open_editor_at`: invalid type: found null, expected string" },
        { "open_folder_at", { { "path", 7 } }, "invalid args `path` for command `open_folder_at`: invalid type: found integer, expected string" },
        { "open_folder_at", { { "path", Json::object() } }, "invalid args `path` for command `open_folder_at`: invalid type: found object, expected string" },
        { "pin_project", { { "path", "/work/api" } }, "invalid args `pinned` for command `pin_project`: command pin_project missing required key pinned" },
        { "pin_project", { { "path", "/work/api" }, { "pinned", "yes" } }, "invalid args `pinned` for command `pin_project`: invalid type: found string, expected boolean" },
        { "set_dialog_open", { { "open", "true" } }, "invalid args `open` for command `set_dialog_open`: invalid type: found string, expected boolean" },
        { "set_dialog_open", { { "open", 1 } }, "invalid args `open` for command `set_dialog_open`: invalid type: found integer, expected boolean" },
        { "set_dialog_open", { { "open", 1.5 } }, "invalid args `open` for command `set_dialog_open`: invalid type: found number, expected boolean" },
        { "set_dialog_open", { { "open", Json::object() } }, "invalid args `open` for command `set_dialog_open`: invalid type: found object, expected boolean" },
        { "set_dialog_open", nullptr, "invalid args `open` for command `set_dialog_open`: command set_dialog_open missing required key open" },
        { "set_dialog_open", Json::array({ true }), "invalid args `open` for command `set_dialog_open`: command set_dialog_open missing required key open" },
        { "add_snippet", { { "command", "ls" }, { "category", "" } }, "invalid args `description` for command `add_snippet`: command add_snippet missing required key description" },
        { "add_snippet", { { "description", "List" }, { "command", 1 }, { "category", "" } }, "invalid args `command` for command `add_snippet`: invalid type: found integer, expected string" },
        { "add_snippet", { { "description", "List" }, { "command", "ls" }, { "category", nullptr } }, "invalid args `category` for command `add_snippet`: invalid type: found null, expected string" },
        { "run_in_project", { { "path", "/work/api" } }, "invalid args `command` for command `run_in_project`: command run_in_project missing required key command" },
        { "run_in_project", { { "path", "/work/api" }, { "command", Json::array({ "ls" }) } }, "invalid args `command` for command `run_in_project`: invalid type: found array, expected string" },
        { "record_use", Json::object(), "invalid args `key` for command `record_use`: command record_use missing required key key" },
        { "record_use", { { "key", 3 } }, "invalid args `key` for command `record_use`: invalid type: found integer, expected string" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args.dump());
        auto [handled, answer] = call(c.name, c.args);
        // A call with bad arguments still counts as handled, because its name is known and the
        // error is its answer. Only unknown names are left unanswered.
        EXPECT_TRUE(handled);
        ASSERT_TRUE(answer.has_value());
        ASSERT_FALSE(answer->has_value());
        EXPECT_EQ(answer->error().message, c.message);
    }
    EXPECT_EQ(get_projects_root(m_app), "/kept");
    EXPECT_TRUE(m_starter.started.empty());
    EXPECT_FALSE(m_popup.dialog_open());
}

TEST_F(Dispatcher, lists_adds_and_opens_the_users_snippets)
{
    auto folder = m_home / ".config/brindlewick/snippets";
    auto listed = ok("list_snippets");
    EXPECT_EQ(listed["categories"], Json::array());
    EXPECT_EQ(listed["notes"], Json::array());

    // The same files answer the same version; an addition is read on the next call.
    EXPECT_EQ(ok("list_snippets")["version"], listed["version"]);
    EXPECT_EQ(ok("snippets_version"), listed["version"]);
    EXPECT_EQ(ok("add_snippet", { { "description", "Greet" }, { "command", "echo <who=you>" }, { "category", "" } }), Json(nullptr));
    // The empty category falls back to the heading `My snippets`, and the command is stored as
    // typed, with its placeholder.
    EXPECT_EQ(read_file(folder / "my.cheat"), "% My snippets\n\n# Greet\necho <who=you>\n");
    auto after = ok("list_snippets");
    EXPECT_NE(after["version"], listed["version"]);
    EXPECT_EQ(ok("snippets_version"), after["version"]);
    EXPECT_EQ(after["categories"][0]["name"], "My snippets");
    // The command is answered in parts: `echo ` stays text, and the placeholder `<who=you>`
    // becomes the number 0.
    EXPECT_EQ(after["categories"][0]["snippets"][0]["parts"], (Json { "echo ", 0 }));

    // A refused addition answers its reason and writes nothing.
    auto [handled, refused] = call("add_snippet", { { "description", "" }, { "command", "ls" }, { "category", "x" } });
    ASSERT_TRUE(handled && refused && !refused->has_value());
    EXPECT_EQ(refused->error().message, "the description is empty");
    EXPECT_EQ(read_file(folder / "my.cheat"), "% My snippets\n\n# Greet\necho <who=you>\n");

    // With the folder gone, the call has to create it, since the file manager is given this path
    // both as its argument and as its working directory.
    std::filesystem::remove_all(folder);
    EXPECT_EQ(ok("open_snippets_folder"), Json(nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(m_starter.started, (std::vector<ProgramStart> { { { "xdg-open", folder.string() }, folder.string() } }));

    // The configured file manager opens it, as it opens a project, and its
    // failure is the answer.
    write_file(m_home / ".config/brindlewick/config.toml", "file_manager = [\"thunar\", \"--daemon\", \"{path}\"]\n");
    // The launcher was built before the configuration file was written, so the next call shows
    // that the file is read when it is needed and not once at the start.
    m_starter.failing = { { "thunar", "thunar exited with status 1: cannot open display" } };
    auto [opened, failed] = call("open_snippets_folder", Json::object());
    ASSERT_TRUE(opened && failed && !failed->has_value());
    EXPECT_EQ(failed->error().message, "thunar exited with status 1: cannot open display");
    // The `{path}` item is replaced by the folder and the other items are passed on unchanged.
    EXPECT_EQ(m_starter.started.back(), (ProgramStart { { "thunar", "--daemon", folder.string() }, folder.string() }));
}

TEST_F(Dispatcher, shell_history_answers_the_list_only_when_the_page_lacks_it)
{
    write_file(m_home / ".bash_history", "ls\ngit status\nls\n");
    auto first = ok("shell_history", { { "known", "" } });
    // The two `ls` lines are folded into one entry with 2 uses. `last` is 0 because these history
    // lines carry no time.
    EXPECT_EQ(first["entries"], (Json { { { "command", "ls" }, { "uses", 2 }, { "last", 0 } }, { { "command", "git status" }, { "uses", 1 }, { "last", 0 } } }));
    // With a version that still matches, the answer holds no `entries` at all. The page must then
    // keep its list and not read the missing member as an empty one.
    EXPECT_EQ(ok("shell_history", { { "known", first["version"] } }), (Json { { "version", first["version"] } }));

    std::filesystem::create_directories(m_home / ".config/brindlewick");
    write_file(m_home / ".config/brindlewick/config.toml", "[history]\nenabled = false\n");
    // The history file is unchanged, but the known version no longer counts once history is
    // disabled. The page gets an explicit empty list, which tells it to drop the commands it still
    // holds.
    auto off = ok("shell_history", { { "known", first["version"] } });
    EXPECT_EQ(off["entries"], Json::array());
}

TEST_F(Dispatcher, a_settings_write_that_fails_answers_with_its_reason)
{
    // This write must succeed, because it creates the settings file that is made read-only below.
    ASSERT_TRUE(set_projects_root(m_app, "/kept").has_value());
    auto file = m_home / ".local/share/dev.brindlewick.app/settings.json";
    // The failure depends on how the file is saved: replacing it by a rename needs write
    // permission only on the folder and would succeed here. It also needs a user bound by file
    // permissions, which root is not.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    auto [handled, answer] = call("set_projects_root", { { "path", "/new" } });
    EXPECT_TRUE(handled);
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->has_value());
    EXPECT_EQ(answer->error().message, "cannot save the settings to " + file.string() + ": Permission denied");
    // The failed save must leave the old value in force, and not only report the error.
    EXPECT_EQ(ok("get_projects_root"), Json("/kept"));
}

TEST_F(Dispatcher, leaves_other_names_unanswered)
{
    // A name must match in full: a capital letter, a trailing blank or a shortened name is not
    // found. A facility key is not looked up here either, as this table holds native calls only.
    for (std::string_view name : { "Get_projects_root", "get_projects_root ", "list", "", "plugin:dialog|open" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(call(name, Json::object()).first);
    }
    // The length 15 covers the 13 letters of `list_projects`, the NUL and the `x`. A lookup that
    // stopped at the NUL would find list_projects and run it.
    EXPECT_FALSE(call(std::string_view("list_projects\0x", 15), Json::object()).first);
    // dispatch only reports that it did not handle a name; this is the text with which its caller
    // can answer.
    EXPECT_EQ(call_not_found("Get_projects_root"), "command Get_projects_root not found");
}
