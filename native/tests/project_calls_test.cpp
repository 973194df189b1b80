/*
 * Checks two sides of the project commands: what open_project does to the recent list and the use
 * counts, and what the JSON answer of projects_area holds as the stored folder, the pins, the
 * recent list and the config file change. Each test gets its own temporary HOME, so stored state
 * starts out empty, and a starter whose failures the test sets by program name. A test makes its
 * call, catches the result in a callback where there is one, and then reads the stored lists back.
 * State on disk carries over from step to step within a test, so the order of the steps is part of
 * what is tested.
 */
#include "projects/project_calls.h"
#include "projects/pins.h"
#include "projects/recent.h"
#include "usage/usage.h"
#include "config/settings.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <map>

using namespace brindlewick;
using namespace brindlewick::testing;

namespace {

using Json = nlohmann::json;

class ProjectCommands : public ::testing::Test {
protected:
    // Reads the list from disk again on each call, so a check sees what was stored and not a copy
    // in memory. The times are dropped: the tests here compare only paths and their order.
    std::vector<std::string> recent_paths()
    {
        std::vector<std::string> paths;
        for (const auto& entry : read_recent(m_app))
            paths.push_back(entry.path);
        return paths;
    }

    // The order of these members matters, since C++ initialises them as declared: m_app needs the
    // path of m_home, and m_launcher needs both m_app and m_starter.
    TempDir m_home;
    // HOME is the only variable given, so the state and config files land at their default places
    // below m_home, where the tests write and delete them.
    UserFolders m_app = app_with({ { "HOME", m_home.path().string() } });
    RecordingStarter m_starter;
    // One program for each way to open: xterm for the terminal, code for the editor, xdg-open for
    // the file manager. With a single terminal there is nothing to fall back on when xterm fails.
    Launcher m_launcher { m_app, m_starter, installed({ "xterm", "code", "xdg-open" }) };
};

}

// The rows share one home and run in order, so each expected list builds on the row before.
// Opening alpha, beta and alpha again gives alpha, beta; the three failing rows then expect that
// same list, which shows that gamma never enters it.
TEST_F(ProjectCommands, an_open_that_starts_goes_first_in_the_recent_list)
{
    struct Case {
        const char* label;
        OpenWith way;
        std::string path;
        // Maps a program's name to the error its start reports; an empty map lets every start
        // succeed.
        std::map<std::string, std::string> failing;
        Json answer; // null, the line about the start, or the error text
        bool fails;
        std::vector<std::string> recent_after;
    };
    const Case kCases[] = {
        { "the terminal", OpenWith::Terminal, "/work/alpha", {}, nullptr, false, { "/work/alpha" } },
        { "the editor", OpenWith::Editor, "/work/beta", {}, nullptr, false, { "/work/beta", "/work/alpha" } },
        { "the file manager, on a folder opened before", OpenWith::FileManager, "/work/alpha", {}, nullptr, false, { "/work/alpha", "/work/beta" } },
        { "an editor that cannot start says why", OpenWith::Editor, "/work/gamma", { { "code", "code exited with status 1: no display" } },
            "code exited with status 1: no display", true, { "/work/alpha", "/work/beta" } },
        { "a file manager that cannot start says why", OpenWith::FileManager, "/work/gamma", { { "xdg-open", "xdg-open exited with status 3" } },
            "xdg-open exited with status 3", true, { "/work/alpha", "/work/beta" } },
        { "a terminal that cannot start says why too", OpenWith::Terminal, "/work/gamma", { { "xterm", "xterm exited with status 1" } },
            "xterm exited with status 1", true, { "/work/alpha", "/work/beta" } },
    };
    // Raised before each open, so the six rows carry the times 1001 to 1006 and a later open is
    // never older than an earlier one.
    std::int64_t now = 1000;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        // Replaced as a whole for each row, so a failure set for one program does not reach the
        // next row.
        m_starter.failing = c.failing;
        m_starter.started.clear();
        // The outer optional tells "not called back yet" from a result. The check after the call
        // therefore also shows that the callback ran before open_project returned.
        std::optional<Result<Json>> answer;
        open_project(m_app, m_launcher, c.way, c.path, ++now, [&](Result<Json> result) { answer = std::move(result); });
        ASSERT_TRUE(answer.has_value());
        // Exactly one start, in failing rows too: a failed program is not tried again, and no
        // other one takes its place.
        ASSERT_EQ(m_starter.started.size(), 1u);
        EXPECT_EQ(m_starter.started.front().working_directory, c.path);
        if (c.fails) {
            ASSERT_FALSE(answer->has_value());
            EXPECT_EQ(answer->error().message, c.answer.get<std::string>());
        } else {
            ASSERT_TRUE(answer->has_value()) << answer->error().message;
            // The first star opens the optional, the second the Result. A plain start answers with
            // JSON null.
            EXPECT_EQ(**answer, c.answer);
        }
        EXPECT_EQ(recent_paths(), c.recent_after);
    }
}

// A start can be reported as good and fail afterwards. By then the open stands in the recent list
// and the page has counted a use, so both have to be taken back.
TEST_F(ProjectCommands, an_open_that_fails_late_counts_neither_in_recent_nor_in_uses)
{
    struct Case {
        const char* label;
        std::vector<std::string> opened_before; // each opened, and started, before
        std::vector<std::string> recent_after;
        std::int64_t uses_after; // of /work/alpha
    };
    const Case kCases[] = {
        { "opened for the first time: it goes", {}, {}, 0 },
        { "opened before: back to its old place", { "/work/alpha", "/work/beta" }, { "/work/beta", "/work/alpha" }, 1 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        // Clears the state folder so that the second row does not begin with a recent list left by
        // the first.
        std::filesystem::remove_all(m_home / ".local/state");
        std::int64_t now = 1000;
        for (const auto& path : c.opened_before) {
            open_project(m_app, m_launcher, OpenWith::Editor, path, ++now, [](Result<Json>) { });
            // Uses are counted by a key made of "project:" and the path, apart from the recent
            // list, so the test has to record them itself, as the page would.
            ASSERT_TRUE(record_use(m_app, "project:" + path, now).has_value());
        }
        // Drops callbacks kept from the earlier opens, so that late[0] below belongs to the file
        // manager.
        m_starter.late.clear();
        std::optional<Result<Json>> answer;
        open_project(m_app, m_launcher, OpenWith::FileManager, "/work/alpha", ++now, [&](Result<Json> result) { answer = std::move(result); });
        ASSERT_TRUE(answer && answer->has_value());
        // The page records the use once it is told of the start.
        ASSERT_TRUE(record_use(m_app, "project:/work/alpha", now).has_value());
        // Until the late failure arrives the open counts like any other. This shows that there is
        // something to undo.
        EXPECT_EQ(recent_paths().front(), "/work/alpha");

        ASSERT_EQ(m_starter.late.size(), 1u);
        // Calling the kept callback with an error plays the part of a program that exits after its
        // start was answered.
        m_starter.late[0](Error { "xdg-open exited with status 3" });
        // In the second row alpha opens at 1001, beta at 1002 and alpha again at 1003. Taking back
        // the last open restores beta, alpha, and the two uses of alpha go down to one.
        EXPECT_EQ(recent_paths(), c.recent_after);
        // Stays 0 when the key has no entry, so a removed entry and a count of zero both pass.
        std::int64_t uses = 0;
        for (const auto& entry : read_usage(m_app)) {
            if (entry.key == "project:/work/alpha")
                uses = entry.count;
        }
        EXPECT_EQ(uses, c.uses_after);
    }
}

TEST_F(ProjectCommands, a_terminal_opened_in_place_of_a_failed_one_says_so)
{
    // The fixture's launcher knows only xterm, so the fallback needs one with two terminals. Only
    // the first is set to fail.
    Launcher launcher { m_app, m_starter, installed({ "x-terminal-emulator", "xterm" }) };
    m_starter.failing = { { "x-terminal-emulator", "x-terminal-emulator exited with status 230" } };
    std::optional<Result<Json>> answer;
    open_project(m_app, launcher, OpenWith::Terminal, "/work/alpha", 5, [&](Result<Json> result) { answer = std::move(result); });
    // A fallback that starts is a success, not an error. The reason for the first failure travels
    // in the answer's text, where a plain start has null.
    ASSERT_TRUE(answer && answer->has_value());
    EXPECT_EQ(**answer, Json("x-terminal-emulator exited with status 230; opened xterm instead"));
    EXPECT_EQ(recent_paths(), std::vector<std::string> { "/work/alpha" });
}

// Walks one home through its states in turn: nothing stored, a folder with projects, a config with
// errors, the config mended, and the folder deleted.
TEST_F(ProjectCommands, the_projects_area_answers_projects_recent_pins_and_the_config_errors_at_once)
{
    Json empty = Json::parse(projects_area(m_app));
    ASSERT_TRUE(empty["projects_version"].is_string()) << empty;
    // The version is compared with itself, as only its being a string is fixed here. The
    // parentheses around the Json value keep the commas in its braces from splitting the macro's
    // arguments.
    EXPECT_EQ(empty,
        (Json { { "root", nullptr }, { "root_exists", false }, { "projects_version", empty["projects_version"] }, { "projects", Json::array() },
            { "recent", Json::array() }, { "pinned", Json::array() }, { "note", nullptr }, { "config_errors", Json::array() } }));

    TempDir projects;
    std::filesystem::create_directories(projects / "api/.git");
    write_file(projects / "api/.git/HEAD", "ref: refs/heads/main\n");
    std::filesystem::create_directories(projects / "site/.git");
    // The byte C3 opens a two-byte sequence, but a line end follows it. The branch therefore comes
    // out as "caf" and U+FFFD, the bytes EF BF BD.
    write_file(projects / "site/.git/HEAD", "ref: refs/heads/caf\xC3\n");
    std::filesystem::create_directories(projects / "notes");
    // Has a .git folder like the repositories beside it, yet is left out, because its own name
    // starts with a dot.
    std::filesystem::create_directories(projects / ".hidden/.git");
    ASSERT_TRUE(set_projects_root(m_app, projects.path().string()).has_value());
    const std::string root = projects.path().string();
    // The times 1, 2 and 3 put api first, then /elsewhere/gone, then notes. The middle one is not
    // a listed project, so the answer keeps api and notes.
    ASSERT_TRUE(record_recent(m_app, root + "/notes", 1).has_value());
    ASSERT_TRUE(record_recent(m_app, "/elsewhere/gone", 2).has_value());
    ASSERT_TRUE(record_recent(m_app, root + "/api", 3).has_value());
    ASSERT_TRUE(set_pinned(m_app, root + "/site", true).has_value());
    // Pinning works for a folder that does not exist; the pin is left out when the answer is made.
    ASSERT_TRUE(set_pinned(m_app, root + "/deleted", true).has_value());

    Json answer = Json::parse(projects_area(m_app));
    EXPECT_EQ(answer["root"], Json(root));
    EXPECT_EQ(answer["root_exists"], Json(true));
    // A branch name that is not UTF-8 reaches the page repaired.
    EXPECT_EQ(answer["projects"], (Json {
                                      { { "name", "api" }, { "path", root + "/api" }, { "branch", "main" } },
                                      { { "name", "notes" }, { "path", root + "/notes" } },
                                      { { "name", "site" }, { "path", root + "/site" }, { "branch", "caf\xEF\xBF\xBD" } },
                                  }));
    // dump() throws on a string that is not valid UTF-8, so this would catch an unrepaired branch
    // name.
    EXPECT_NO_THROW(answer.dump());
    // Only paths that are projects now, in their own order.
    EXPECT_EQ(answer["recent"], (Json { root + "/api", root + "/notes" }));
    EXPECT_EQ(answer["pinned"], (Json { root + "/site" }));
    EXPECT_EQ(answer["note"], Json(nullptr));

    auto config = m_home / ".config/brindlewick/config.toml";
    std::filesystem::create_directories(config.parent_path());
    write_file(config, "editor = \"code\"\nterminal = [\"kitty\"]\nfile_manager = []\n");
    answer = Json::parse(projects_area(m_app));
    ASSERT_EQ(answer["config_errors"].size(), 2u) << answer["config_errors"];
    // rfind with position 0 finds the text only at the very start, so the rest of the message may
    // change freely.
    EXPECT_EQ(answer["config_errors"][0].get<std::string>().rfind("config.toml:1: expected `editor`", 0), 0u) << answer["config_errors"];
    EXPECT_EQ(answer["config_errors"][1].get<std::string>().rfind("config.toml:3: expected `file_manager`", 0), 0u) << answer["config_errors"];
    EXPECT_EQ(answer["projects"].size(), 3u) << "the stored folder is listed whatever the config says";

    // Mended, the errors are gone at the next read.
    write_file(config, "editor = [\"code\"]\n");
    EXPECT_EQ(Json::parse(projects_area(m_app))["config_errors"], Json::array());

    // The setting stays stored while its folder is gone: the area still answers, with root_exists
    // false and an empty list.
    std::filesystem::remove_all(projects.path());
    answer = Json::parse(projects_area(m_app));
    EXPECT_EQ(answer["root_exists"], Json(false));
    EXPECT_EQ(answer["projects"], Json::array());
}

TEST_F(ProjectCommands, the_projects_area_leaves_out_the_list_of_projects_that_the_page_holds)
{
    TempDir projects;
    std::filesystem::create_directories(projects / "api");
    ASSERT_TRUE(set_projects_root(m_app, projects.path().string()).has_value());
    const std::string root = projects.path().string();
    ASSERT_TRUE(set_pinned(m_app, root + "/api", true).has_value());

    Json first = Json::parse(projects_area(m_app));
    const std::string version = first["projects_version"];
    ASSERT_EQ(first["projects"].size(), 1u) << first;

    // The version the page holds: everything but the list, which is the same.
    Json held = Json::parse(projects_area(m_app, nullptr, nullptr, nullptr, version));
    // The key is missing altogether rather than null or empty, so a page can tell "unchanged" from
    // "no projects".
    EXPECT_FALSE(held.contains("projects")) << held;
    EXPECT_EQ(held["projects_version"], Json(version));
    EXPECT_EQ(held["pinned"], (Json { root + "/api" }));

    // Another version, or none, gets the list.
    for (std::string_view known : { std::string_view(), std::string_view("0000000000000000"), std::string_view("\"]}") })
        EXPECT_EQ(Json::parse(projects_area(m_app, nullptr, nullptr, nullptr, known))["projects"], first["projects"]) << known;

    // A new project is a new list: it is sent, with its own version.
    std::filesystem::create_directories(projects / "web");
    // Sends the version from before web was made. It no longer matches, so the whole list comes
    // back.
    Json grown = Json::parse(projects_area(m_app, nullptr, nullptr, nullptr, version));
    EXPECT_EQ(grown["projects"].size(), 2u) << grown;
    EXPECT_NE(grown["projects_version"], Json(version));
}

TEST_F(ProjectCommands, the_config_adds_folders_below_home_listed_to_its_depth)
{
    TempDir chosen;
    std::filesystem::create_directories(chosen / "api");
    ASSERT_TRUE(set_projects_root(m_app, chosen.path().string()).has_value());
    std::filesystem::create_directories(m_home / "src/github.com/ada/api/.git");
    // A plain folder beside the repository at the same depth. It must not show up in the answer.
    std::filesystem::create_directories(m_home / "src/github.com/ada/docs");
    auto config = m_home / ".config/brindlewick/config.toml";
    std::filesystem::create_directories(config.parent_path());
    // With depth 3, github.com, ada and api are the three levels below ~/src. The second root is
    // there to cause a note.
    write_file(config, "[projects]\nroots = [\"~/src\", \"/nonexistent/folder\"]\ndepth = 3\n");

    // The chosen folder leads and the config's roots follow in their own order. "~/src" and "~"
    // are resolved against HOME, and an absolute path stays as it is.
    EXPECT_EQ(project_roots(m_app, chosen.path().string(), { { "~/src", "~", "/abs" }, 1 }),
        (std::vector<std::string> { chosen.path().string(), (m_home / "src").string(), m_home.path().string(), "/abs" }));
    EXPECT_EQ(project_roots(app_with({}), std::nullopt, { { "~/src", "/abs" }, 1 }), std::vector<std::string> { "/abs" }) << "no HOME, no ~";

    // Shared by both calls below. That is what keeps the second call from printing the same line
    // again.
    LineReport notes;
    ::testing::internal::CaptureStderr();
    Json answer = Json::parse(projects_area(m_app, nullptr, &notes));
    projects_area(m_app, nullptr, &notes);
    // The chosen folder comes first; at depth 3 only repositories are projects, so its
    // plain sub-folder is none. The relative path shows where it differs from the name.
    EXPECT_EQ(answer["projects"],
        (Json { { { "name", "api" }, { "path", (m_home / "src/github.com/ada/api").string() }, { "relative", "github.com/ada/api" } } }));
    // The root that names no folder is named, on the page and once on standard error.
    EXPECT_EQ(answer["note"], Json("/nonexistent/folder cannot be listed: no such folder"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "brindlewick: /nonexistent/folder cannot be listed: no such folder\n");
}
