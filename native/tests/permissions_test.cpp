/*
 * Checks who may call what. The tables map a call key such as plugin:dialog|open to the entries
 * that allow or deny it, and to the permissions associated with it. authorize_call looks such a
 * key up, compares the entries with the caller's window label, web view label and page URL, and
 * returns the kind of call or the message to report. Plain command names skip the tables and need
 * only a local page. The fixture's tests read the built tables; the others fill small ones by hand
 * or call glob_matches and is_local_url directly.
 */
#include "base/text.h"
#include "bridge/permissions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brindlewick {
namespace {

using ::testing::HasSubstr;

// Window label, web view label and page URL of a caller that the built tables grant. Tests that
// use it vary only the key or the tables.
const Caller kPopup { "main", "main", "brindlewick://localhost/index.html" };

// Builds the tables once and shares them among the suite's tests. That works because tables()
// hands them out as const, so no test changes what the next one reads.
class PermissionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_tables = new PermissionTables(build_permission_tables()); }
    static void TearDownTestSuite()
    {
        delete s_tables;
        s_tables = nullptr;
    }
    static const PermissionTables& tables() { return *s_tables; }

private:
    static inline PermissionTables* s_tables = nullptr;
};

TEST_F(PermissionsTest, grants_each_operation_of_the_capability_once_to_main_on_local_pages)
{
    // Guards the capability as a whole: a permission added or dropped changes this number even if
    // no case below names its operation.
    EXPECT_EQ(tables().allowed.size(), 90u);
    EXPECT_TRUE(tables().denied.empty());
    for (const auto& [key, entries] : tables().allowed) {
        SCOPED_TRACE(key);
        // Has to stop here on any other count, because the checks below index entries[0].
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].windows, std::vector<std::string> { "main" });
        // An empty list matches no web view, so the window label alone decides.
        EXPECT_TRUE(entries[0].webviews.empty());
        EXPECT_TRUE(entries[0].local);
        EXPECT_EQ(entries[0].capability, "default");
    }
}

TEST_F(PermissionsTest, grants_the_core_default_sets_and_the_two_plug_in_permissions_only)
{
    struct Case {
        const char* key;
        const char* permission; // nullptr: not granted
    };
    // Granted operations beside neighbours that must stay out. dialog|save, for example, belongs
    // to the dialog:default set, but only dialog:allow-open is granted.
    const Case kCases[] = {
        { "plugin:dialog|open", "dialog:allow-open" },
        { "plugin:clipboard-manager|write_text", "clipboard-manager:allow-write-text" },
        { "plugin:event|emit_to", "core:event:allow-emit-to" },
        { "plugin:window|inner_size", "core:window:allow-inner-size" },
        { "plugin:webview|internal_toggle_devtools", "core:webview:allow-internal-toggle-devtools" },
        { "plugin:app|bundle_type", "core:app:allow-bundle-type" },
        { "plugin:tray|set_icon_as_template", "core:tray:allow-set-icon-as-template" },
        { "plugin:dialog|save", nullptr },
        { "plugin:dialog|ask", nullptr },
        { "plugin:clipboard-manager|read_text", nullptr },
        { "plugin:window|set_position", nullptr },
        { "plugin:window|create", nullptr },
        { "plugin:webview|create_webview_window", nullptr },
        { "plugin:app|app_hide", nullptr },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.key);
        auto it = tables().allowed.find(c.key);
        if (!c.permission) {
            // An operation without a grant has no key in the map, not a key with an empty list.
            EXPECT_EQ(it, tables().allowed.end());
            continue;
        }
        ASSERT_NE(it, tables().allowed.end());
        EXPECT_EQ(it->second.at(0).permission, c.permission);
    }
}

TEST_F(PermissionsTest, knows_for_each_operation_the_permission_and_the_sets_that_allow_it)
{
    struct Case {
        const char* key;
        std::vector<std::string> associated;
    };
    // Whole lists are compared, so order counts: the operation's own permission first, then the
    // sets that contain it, from core:window:default to the wider core:default. set_position is
    // not granted and is in no set, yet its own permission is still listed.
    const Case kCases[] = {
        { "plugin:dialog|open", { "dialog:allow-open", "dialog:default" } },
        // The clipboard plug-in's default set is empty.
        { "plugin:clipboard-manager|write_text", { "clipboard-manager:allow-write-text" } },
        { "plugin:window|inner_size", { "core:window:allow-inner-size", "core:window:default", "core:default" } },
        { "plugin:window|set_position", { "core:window:allow-set-position" } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.key);
        auto it = tables().associated.find(c.key);
        ASSERT_NE(it, tables().associated.end());
        EXPECT_EQ(it->second, c.associated);
    }
}

TEST_F(PermissionsTest, allows_the_granted_operations_from_the_popup_page)
{
    for (const char* key : { "plugin:dialog|open", "plugin:clipboard-manager|write_text", "plugin:window|inner_size" }) {
        SCOPED_TRACE(key);
        auto result = authorize_call(tables(), key, kPopup);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(*result, CallKind::Facility);
    }
}

TEST_F(PermissionsTest, refuses_ungranted_operations_naming_what_would_allow_them)
{
    struct Case {
        const char* key;
        const char* message;
    };
    // The message turns plugin:AREA|OPERATION into AREA.OPERATION and joins the associated
    // permissions with commas, so plugin:dialog|save gives dialog.save with dialog:allow-save,
    // dialog:default. A key with no associated permission, be it the area or the operation that is
    // unknown, gets the shorter ending.
    const Case kCases[] = {
        { "plugin:dialog|save",
            "dialog.save not allowed. Permissions associated with this command: dialog:allow-save, dialog:default" },
        { "plugin:dialog|message",
            "dialog.message not allowed. Permissions associated with this command: dialog:allow-message, dialog:default" },
        { "plugin:clipboard-manager|read_text",
            "clipboard-manager.read_text not allowed. Permissions associated with this command: "
            "clipboard-manager:allow-read-text" },
        { "plugin:window|set_position",
            "window.set_position not allowed. Permissions associated with this command: core:window:allow-set-position" },
        { "plugin:window|set_size",
            "window.set_size not allowed. Permissions associated with this command: core:window:allow-set-size" },
        { "plugin:dialog|frobnicate", "dialog.frobnicate not allowed. No permission exists for this command" },
        { "plugin:shell|execute", "shell.execute not allowed. No permission exists for this command" },
        // Keys compare exactly: a capital letter names another operation.
        { "plugin:dialog|Open", "dialog.Open not allowed. No permission exists for this command" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.key);
        auto result = authorize_call(tables(), c.key, kPopup);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.message);
    }
}

TEST_F(PermissionsTest, refuses_every_platform_operation_to_other_windows_and_remote_pages)
{
    struct Case {
        const char* name;
        Caller caller;
    };
    // Each caller misses one condition of the grant: the window main, compared whole and with
    // case, or a page of the local origin. main2 fails because a pattern without a star is no
    // prefix match.
    const Case kCases[] = {
        { "other window", { "settings", "settings", "brindlewick://localhost/index.html" } },
        { "label with a suffix", { "main2", "main2", "brindlewick://localhost/index.html" } },
        { "label in capitals", { "Main", "Main", "brindlewick://localhost/index.html" } },
        { "remote page in main", { "main", "main", "https://example.com/index.html" } },
        { "look-alike host", { "main", "main", "brindlewick://localhost.example.com/index.html" } },
        { "no page", { "main", "main", "" } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Trying all granted keys brings out a single entry that was granted more widely than the
        // rest.
        for (const auto& [key, entries] : tables().allowed) {
            auto result = authorize_call(tables(), key, c.caller);
            ASSERT_FALSE(result) << key;
        }
        auto result = authorize_call(tables(), "plugin:dialog|open", c.caller);
        ASSERT_FALSE(result);
        // A grant exists here but does not fit the caller, so the message shows the caller's data
        // and what the grant asks for, instead of the associated permissions.
        EXPECT_EQ(result.error().message,
            "dialog.open not allowed on window \"" + c.caller.window_label + "\", webview \"" + c.caller.webview_label
                + "\", URL \"" + c.caller.page_url
                + "\". Allowed on: windows \"main\", local pages (capability default, permission dialog:allow-open)");
    }
}

TEST_F(PermissionsTest, passes_native_calls_on_without_the_tables_but_only_from_the_local_page)
{
    // Empty tables hold no grant to find, so a name that still passes shows that plain command
    // names are not looked up.
    const PermissionTables empty;
    for (const PermissionTables* used : { &tables(), &empty }) {
        // Unknown names pass too: the dispatcher answers them with "not found".
        for (const char* name : { "list_projects", "set_dialog_open", "List_projects", "no_such_command" }) {
            SCOPED_TRACE(name);
            auto result = authorize_call(*used, name, kPopup);
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_EQ(*result, CallKind::NativeCall);
        }
    }

    // The labels are those of kPopup, so the refusal rests on the page URL alone.
    Caller remote { "main", "main", "https://example.com/" };
    auto result = authorize_call(tables(), "list_projects", remote);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
        "command list_projects is only accepted from the application's own page, not from \"https://example.com/\"");
}

TEST_F(PermissionsTest, refuses_malformed_call_keys)
{
    // Both parts must be present and non-empty: plugin:dialog has no bar, plugin:dialog| no
    // operation, plugin:|open no area.
    for (const char* key : { "", "plugin:", "plugin:dialog", "plugin:|", "plugin:dialog|", "plugin:|open" }) {
        SCOPED_TRACE(key);
        auto result = authorize_call(tables(), key, kPopup);
        ASSERT_FALSE(result);
        // The empty key does not start with plugin:, so the test asks only for its refusal and not
        // for the hint about the plug-in form.
        if (*key) {
            EXPECT_THAT(result.error().message, HasSubstr("expected plugin:AREA|OPERATION"));
        }
    }
}

TEST(Permissions, denied_entries_win_over_allowed_ones)
{
    // Window patterns, web view patterns, local pages, capability, permission. On its own this
    // entry would let kPopup through, so the refusal below can only come from the denial.
    PermissionEntry main_local { { "main" }, {}, true, "default", "dialog:allow-open" };
    PermissionTables tables;
    tables.allowed["plugin:dialog|open"].push_back(main_local);
    PermissionEntry denial { { "ma*" }, {}, true, "lockdown", "dialog:deny-open" };
    tables.denied["plugin:dialog|open"].push_back(denial);

    auto result = authorize_call(tables, "plugin:dialog|open", kPopup);
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error().message, HasSubstr("dialog.open denied on window \"main\""));
    EXPECT_THAT(result.error().message, HasSubstr("capability lockdown, permission dialog:deny-open"));

    // A denial for another window leaves the grant in force.
    tables.denied["plugin:dialog|open"][0].windows = { "settings" };
    EXPECT_TRUE(authorize_call(tables, "plugin:dialog|open", kPopup));
}

TEST(Permissions, entries_match_windows_or_web_views_by_glob)
{
    PermissionTables tables;
    // Matching either list is enough: popup-1 passes by its window although its web view is other,
    // and view-7 by its web view although its window is other.
    tables.allowed["plugin:dialog|open"].push_back({ { "popup-*" }, { "view-?" }, true, "test", "dialog:allow-open" });
    struct Case {
        const char* window;
        const char* webview;
        bool allowed;
    };
    // A star may stand for nothing, so popup- matches, while popup lacks the dash. A question mark
    // takes exactly one character, so view- and view-77 both fail.
    const Case kCases[] = {
        { "popup-1", "other", true },
        { "popup-", "other", true },
        { "popup", "other", false },
        { "other", "view-7", true },
        { "other", "view-77", false },
        { "other", "view-", false },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.window) + " / " + c.webview);
        Caller caller { c.window, c.webview, "brindlewick://localhost/" };
        EXPECT_EQ(static_cast<bool>(authorize_call(tables, "plugin:dialog|open", caller)), c.allowed);
    }
}

TEST(Permissions, globs_match_stars_and_question_marks_only)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    // The pattern has to cover the whole text: *-*-* needs two dashes, so a-b fails, and a*b*c
    // must end on c, so aXbYbZ fails. Square brackets are ordinary characters.
    const Case kCases[] = {
        { "main", "main", true },
        { "main", "mai", false },
        { "main", "mainx", false },
        { "main", "MAIN", false },
        { "", "", true },
        { "", "x", false },
        { "*", "", true },
        { "*", "anything at all", true },
        { "?", "", false },
        { "m??n", "main", true },
        { "main-*", "main-2", true },
        { "*-*-*", "a-b-c", true },
        { "*-*-*", "a-b", false },
        { "a*b*c", "aXbYbZc", true },
        { "a*b*c", "aXbYbZ", false },
        { "[ab]", "a", false },
        { "[ab]", "[ab]", true },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        EXPECT_EQ(glob_matches(c.pattern, c.text), c.matches);
    }
}

TEST(Permissions, only_the_applications_own_origin_is_local)
{
    struct Case {
        const char* url;
        bool local;
    };
    // What follows localhost decides: nothing, a slash or a question mark keeps the origin, while
    // a dot, a colon or an @ makes it another. Before an @, localhost is only a user name and
    // example.com is the host.
    const Case kCases[] = {
        { "brindlewick://localhost/index.html", true },
        { "brindlewick://localhost/", true },
        { "brindlewick://localhost", true },
        { "brindlewick://localhost?x=1", true },
        { "brindlewick://localhost.example.com/", false },
        { "brindlewick://localhost@example.com/", false },
        { "brindlewick://localhost:8080/", false },
        { "brindlewick://other/", false },
        { "http://localhost/", false },
        { "https://example.com/brindlewick://localhost/", false },
        { "", false },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_local_url(c.url), c.local);
    }
}

}
}
