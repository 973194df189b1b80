/*
 * Follows a message from the page to its answer: the JSON text is parsed into a call, its key is
 * split into a native name or an area and an operation, and the router checks permission and
 * arguments before a handler runs. The two parsing steps are tested alone on tables of texts. The
 * Router fixture then sends whole messages through the real permission tables and native calls,
 * with facilities that record, throw or answer late. The rule it guards is that a message gets
 * exactly one answer, whatever its handler does.
 */
#include "bridge/bridge.h"
#include "desktop/popup.h"
#include "config/settings.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace brindlewick;
using namespace brindlewick::testing;
using ::testing::HasSubstr;

namespace {

TEST(ParseBridgeCall, reads_cmd_and_args_and_refuses_other_shapes)
{
    struct Case {
        const char* text;
        const char* key; // nullptr: the message is refused
        Json args;
    };
    // A missing or null `args` counts as an empty object, and members besides `cmd` and `args` are
    // ignored. An array or a string as `args` is refused, and so is a `cmd` that is not a string.
    const Case kCases[] = {
        { R"({"cmd":"list_projects","args":{}})", "list_projects", Json::object() },
        { R"({"cmd":"set_projects_root","args":{"path":"/p"},"extra":1})", "set_projects_root", { { "path", "/p" } } },
        { R"({"cmd":"list_projects"})", "list_projects", Json::object() },
        { R"({"cmd":"list_projects","args":null})", "list_projects", Json::object() },
        { R"({"cmd":"plugin:dialog|open","args":{"options":{}}})", "plugin:dialog|open", { { "options", Json::object() } } },
        { R"({"cmd":"list_projects","args":[]})", nullptr, nullptr },
        { R"({"cmd":"list_projects","args":"x"})", nullptr, nullptr },
        { R"({"cmd":5,"args":{}})", nullptr, nullptr },
        { R"({"args":{}})", nullptr, nullptr },
        { R"(["list_projects"])", nullptr, nullptr },
        { R"("list_projects")", nullptr, nullptr },
        { R"({"cmd":"list_projects",)", nullptr, nullptr },
        { "", nullptr, nullptr },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        auto call = parse_bridge_call(c.text);
        if (!c.key) {
            ASSERT_FALSE(call.has_value());
            // Broken JSON, an empty text and wrong types all give this one message, so the page
            // cannot tell them apart by it.
            EXPECT_EQ(call.error().message, "invalid bridge message: expected an object with a string \"cmd\" and an object \"args\"");
            continue;
        }
        ASSERT_TRUE(call.has_value()) << call.error().message;
        EXPECT_EQ(call->key, c.key);
        EXPECT_EQ(call->args, c.args);
    }
}

TEST(ParseCommandKey, splits_facility_keys_once_and_refuses_broken_ones)
{
    struct Case {
        std::string_view text;
        const char* area; // nullptr: a native call's name
        const char* operation;
        const char* error;
    };
    // The key is split at its first bar, so `plugin:a|b|c` has the area `a` and the operation
    // `b|c`. Without the `plugin:` prefix the whole text is a native name; with it, both parts
    // must be present and not empty.
    const Case kCases[] = {
        { "list_projects", nullptr, nullptr, nullptr },
        { "plugin:dialog|open", "dialog", "open", nullptr },
        { "plugin:clipboard-manager|write_text", "clipboard-manager", "write_text", nullptr },
        { "plugin:a|b|c", "a", "b|c", nullptr },
        { "", nullptr, nullptr, "empty command name" },
        { "plugin:", nullptr, nullptr, "expected plugin:AREA|OPERATION" },
        { "plugin:dialog", nullptr, nullptr, "expected plugin:AREA|OPERATION" },
        { "plugin:|open", nullptr, nullptr, "expected plugin:AREA|OPERATION" },
        { "plugin:dialog|", nullptr, nullptr, "expected plugin:AREA|OPERATION" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        auto key = parse_call_key(c.text);
        if (c.error) {
            ASSERT_FALSE(key.has_value());
            EXPECT_THAT(key.error().message, HasSubstr(c.error));
            continue;
        }
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->text, c.text);
        // An ASSERT, because the lines below read through `facility` and must not run when it is
        // empty.
        ASSERT_EQ(key->facility.has_value(), c.area != nullptr);
        if (c.area) {
            EXPECT_EQ(key->facility->area, c.area);
            EXPECT_EQ(key->facility->operation, c.operation);
            // name() leaves out the area, so `plugin:dialog|open` is called `open`; a native key
            // gives its whole text.
            EXPECT_EQ(key->name(), c.operation);
        } else {
            EXPECT_EQ(key->name(), c.text);
        }
    }
}

// The router over the real permission tables and native calls, with
// facilities that record their calls.
class Router : public ::testing::Test {
protected:
    // Routes one message; every message must be answered exactly once.
    Result<Json> route(std::string_view text, const Caller& caller = kPopup)
    {
        // The callback refers to this local vector, so calls sent through here must be answered
        // before route_message returns. The test of a late answer routes by itself, with a vector
        // that lives until the end of the test.
        std::vector<Result<Json>> answers;
        route_message({ m_permissions, m_calls, m_facilities }, text, caller, [&](Result<Json> result) { answers.push_back(std::move(result)); });
        EXPECT_EQ(answers.size(), 1u) << text;
        // The EXPECT above records a failure but does not stop, and front() on an empty vector is
        // undefined.
        if (answers.empty())
            return Error { "no answer" };
        return answers.front();
    }

    // The main window showing the application's own page; the cases below change one of these at a
    // time to get a refusal.
    static inline const Caller kPopup { kMainWindowLabel, "", "brindlewick://localhost/index.html" };

    // Members are built in the order of their declaration, and later ones are built from earlier
    // ones. Moving one above something it uses would hand it an object that is not constructed
    // yet.
    TempDir m_home;
    UserFolders m_app = app_with({ { "HOME", m_home.path().string() } });
    RecordingStarter m_starter;
    Launcher m_launcher { m_app, m_starter, installed({ "xterm" }) };
    CallContext m_context { m_app, m_launcher };
    PermissionTables m_permissions = build_permission_tables();
    CallTable m_calls = native_calls(m_context);
    std::vector<std::string> m_picked;
    // Set by the folder picker's handler, so a test must route `plugin:dialog|open` before it
    // calls this.
    Responder m_later;
    // A lambda run at once fills the table, so that the picker's handler can capture `this`. The
    // handler keeps its responder and returns, which leaves the call open.
    CallTable m_facilities = [this] {
        CallTable table;
        table.add({ "plugin:dialog|open", { { "options", ArgumentType::Object } }, [this](const Call& call, const Responder& respond) {
                       // Answers later, as a folder picker does.
                       m_picked.push_back(call.args.dump());
                       m_later = respond;
                   } });
        // The text chooses what happens: "throw" fails before any answer, "twice" answers a second
        // time, and other texts come back as the answer.
        table.add({ "plugin:clipboard-manager|write_text", { { "text", ArgumentType::String } }, [](const Call& call, const Responder& respond) {
                       // find() needs no check here, because the declared argument list has a call
                       // without a string `text` refused before the handler runs.
                       const auto& text = call.args.find("text")->get_ref<const std::string&>();
                       if (text == "throw")
                           throw std::runtime_error("the clipboard is gone");
                       respond(Json(text));
                       if (text == "twice")
                           respond(Json("second"));
                   } });
        return table;
    }();
};

TEST_F(Router, answers_every_kind_of_call_once)
{
    struct Case {
        const char* label;
        std::string text;
        Caller caller;
        Json value;        // the answer, when `error` is nullptr
        const char* error; // a part of the error text
    };
    // kOther differs from kPopup only in its window and kRemote only in its page address, so each
    // refusal has a single cause.
    const Caller kOther { "other", "", "brindlewick://localhost/index.html" };
    const Caller kRemote { kMainWindowLabel, "", "https://example.com/" };
    // A null value without an error means the answer is JSON null, as for a projects root that is
    // not stored. `dialog|save` lacks a permission, while `window|inner_size` has one but no
    // handler, and the two errors differ. The size rows sit at the limits: 1024 * 1024 letters
    // plus the JSON around them exceed 1 MiB, a path of 4096 bytes passes, and one of 4097 is
    // refused.
    const Case kCases[] = {
        { "native call", R"({"cmd":"get_projects_root","args":{}})", kPopup, nullptr, nullptr },
        { "native call, argument error", R"({"cmd":"set_projects_root","args":{"path":5}})", kPopup, nullptr,
            "invalid args `path` for command `set_projects_root`: invalid type: found integer, expected string" },
        { "unknown native call", R"({"cmd":"get_projects_roots","args":{}})", kPopup, nullptr, "command get_projects_roots not found" },
        { "native call from a remote page", R"({"cmd":"list_projects"})", kRemote, nullptr, "only accepted from the application's own page" },
        { "facility", R"({"cmd":"plugin:clipboard-manager|write_text","args":{"text":"git status"}})", kPopup, "git status", nullptr },
        { "facility, argument error names the operation", R"({"cmd":"plugin:clipboard-manager|write_text","args":{}})", kPopup, nullptr,
            "invalid args `text` for command `write_text`: command write_text missing required key text" },
        { "facility not granted to this window", R"({"cmd":"plugin:clipboard-manager|write_text","args":{"text":"x"}})", kOther, nullptr, "not allowed on window" },
        { "facility without a permission", R"({"cmd":"plugin:dialog|save","args":{}})", kPopup, nullptr, "dialog.save not allowed" },
        { "granted but not offered here", R"({"cmd":"plugin:window|inner_size","args":{}})", kPopup, nullptr,
            "command plugin:window|inner_size is allowed but not available in this application" },
        { "broken key", R"({"cmd":"plugin:dialog","args":{}})", kPopup, nullptr, "expected plugin:AREA|OPERATION" },
        { "empty key", R"({"cmd":"","args":{}})", kPopup, nullptr, "empty command name" },
        { "broken message", R"({"cmd":1})", kPopup, nullptr, "invalid bridge message" },
        { "a handler that throws", R"({"cmd":"plugin:clipboard-manager|write_text","args":{"text":"throw"}})", kPopup, nullptr,
            "the call failed: the clipboard is gone" },
        { "a handler that answers twice", R"({"cmd":"plugin:clipboard-manager|write_text","args":{"text":"twice"}})", kPopup, "twice", nullptr },
        { "a message over 1 MiB", R"({"cmd":"get_projects_root","args":{"x":")" + std::string(1024 * 1024, 'x') + R"("}})", kPopup, nullptr,
            "invalid bridge message: larger than 1024 KiB" },
        { "a path of 4096 bytes", R"({"cmd":"open_terminal_at","args":{"path":")" + std::string(4096, 'p') + R"("}})", kPopup, nullptr, nullptr },
        { "a path over 4096 bytes", R"({"cmd":"set_projects_root","args":{"path":")" + std::string(4097, 'p') + R"("}})", kPopup, nullptr,
            "invalid args `path` for command `set_projects_root`: the path is longer than 4096 bytes" },
        { "a terminal path over 4096 bytes", R"({"cmd":"open_terminal_at","args":{"path":")" + std::string(5000, 'p') + R"("}})", kPopup, nullptr,
            "invalid args `path` for command `open_terminal_at`: the path is longer than 4096 bytes" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        auto answer = route(c.text, c.caller);
        if (c.error) {
            ASSERT_FALSE(answer.has_value());
            EXPECT_THAT(answer.error().message, HasSubstr(c.error));
        } else {
            ASSERT_TRUE(answer.has_value()) << answer.error().message;
            EXPECT_EQ(*answer, c.value);
        }
    }
    // All rows share one home, so an empty setting here shows that no refused set_projects_root
    // stored its path.
    EXPECT_EQ(get_projects_root(m_app), std::nullopt);
}

TEST_F(Router, a_facility_may_answer_later)
{
    std::vector<Result<Json>> answers;
    route_message({ m_permissions, m_calls, m_facilities }, R"({"cmd":"plugin:dialog|open","args":{"options":{"directory":true}}})", kPopup,
        [&](Result<Json> result) { answers.push_back(std::move(result)); });
    // The handler has already returned, but it only kept its responder, so there must be no answer
    // yet.
    EXPECT_TRUE(answers.empty());
    ASSERT_EQ(m_picked, std::vector<std::string> { R"({"options":{"directory":true}})" });
    m_later(Json("/home/ann/code"));
    // The second answer must be dropped: the count below stays 1 and the first value stands.
    m_later(Json("/again"));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(*answers.front(), Json("/home/ann/code"));
}

TEST_F(Router, runs_native_commands_against_the_store)
{
    ASSERT_TRUE(route(R"({"cmd":"set_projects_root","args":{"path":"/srv/code"}})").has_value());
    EXPECT_EQ(*route(R"({"cmd":"get_projects_root"})"), Json("/srv/code"));
    ASSERT_TRUE(route(R"({"cmd":"open_terminal_at","args":{"path":"/srv/code/web"}})").has_value());
    ASSERT_EQ(m_starter.started.size(), 1u);
    // The terminal opens in the path given by the call, not in the stored root `/srv/code`.
    EXPECT_EQ(m_starter.started.front().working_directory, "/srv/code/web");
}

TEST(AnswerToJson, repairs_text_that_is_not_utf8)
{
    EXPECT_EQ(answer_to_json(Json { "a", nullptr }), R"(["a",null])");
    // The byte FF never occurs in UTF-8, and the JSON library's dump() throws on such text by
    // default. The answer carries U+FFFD in its place, which is EF BF BD in UTF-8, so the page
    // still gets valid JSON.
    EXPECT_EQ(answer_to_json(Json(std::string("x\xFFy"))), "\"x\xEF\xBF\xBDy\"");
}

}
