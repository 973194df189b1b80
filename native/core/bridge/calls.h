#pragma once

#include "base/clock.h"
#include "base/user_folders.h"
#include "base/worker.h"
#include "bridge/call_flow.h"
#include "bridge/call_key.h"
#include "bridge/permissions.h"
#include "desktop/popup_controller.h"
#include "base/result.h"
#include "history/shell_history.h"
#include "launch/captured_run.h"
#include "launch/launcher.h"
#include "snippets/snippet_library.h"

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewick {

using Json = nlohmann::json;

// An answer whose JSON text is already made: a large answer written as text
// directly costs a fraction of a document built and then written. Only a
// native call's answer can take this form; answer_to_json sends the text
// as it is, and answer_value reads it back.
Json json_text_answer(std::string text);
const std::string* json_text_of(const Json& answer);
Json answer_value(const Json& answer);

// Answers one bridge call, exactly once.
using Responder = std::function<void(Result<Json>)>;

// The JSON type an argument must have. A Path is a string of at most
// kMaxPathBytes bytes, the longest path the system takes.
enum class ArgumentType { String, Path, Boolean, Object };

inline constexpr std::size_t kMaxPathBytes = 4096;

// One named argument of a call.
struct ArgumentSpec {
    std::string_view name;
    ArgumentType type;
};

// One bridge call as its handler sees it: its arguments, already checked
// against the call's argument list, and who made it.
struct Call {
    std::string_view name; // the native call's name, or the facility's operation
    const Json& args;
    const Caller& caller;
};

// Carries out a call and answers through the responder, now or later.
using CallHandler = std::function<void(const Call&, const Responder&)>;

// One call a page may make: its key, its arguments and its handler.
struct CallRow {
    std::string key; // "list_projects", or "plugin:dialog|open" for a platform facility
    std::vector<ArgumentSpec> arguments;
    CallHandler handler;
};

// The calls one side offers: the native calls of the core, or the
// platform facilities a shell registers. A key appears at most once.
class CallTable {
public:
    CallTable& add(CallRow);
    const CallRow* find(std::string_view key) const;

    // Checks the call's arguments against the row of `key` and runs its
    // handler, which answers; an argument error is answered here. Returns
    // false, without answering, when no row has `key`.
    bool dispatch(const CallKey&, const Json& args, const Caller&, const Responder&) const;

private:
    std::vector<CallRow> m_rows;
};

// What the native calls need from the running application.
struct CallContext {
    const UserFolders& app;
    // Starts the terminal, the editor and the file manager.
    Launcher& launcher;
    // The popup window, once the shell has made it.
    PopupWindow* popup { nullptr };
    // The popup's click and focus rules, which the page's dialogs suspend.
    PopupController* popup_controller { nullptr };
    // Runs the calls that touch the disk off the user interface thread; without
    // one (in tests) every call runs at once where it is made.
    Worker* worker { nullptr };
    // The calls waiting for the worker, held in bounds.
    CallFlow flow {};
    // Held by the calls that write or start programs, one at a time.
    std::mutex in_turn {};
    // The user's snippets as last read, kept for the next show.
    UserSnippets snippets {};
    // The shells' history as last read, read on from there at the next show.
    ShellHistory history {};
    // Where the config's errors are told, once for each change of them.
    ConfigErrorReport* config_errors { nullptr };
    // Where the projects walk's notes are told, once for each change of them.
    LineReport walk_notes {};
    // The navi suggestion commands that the snippet forms run. Its owner
    // closes it before the worker goes, since their answers go through it.
    CapturedRuns suggestion_runs {};
    // Failures that no notification server took, for the popup's notice
    // line when it opens next; only the main thread touches them.
    std::vector<std::string> unseen_notices {};
    // The program's clock: the calls keep the wall time of a use or an opening.
    Clock clock {};
};

// Opens the user's snippets folder (made when missing) in the file manager,
// as a project folder is opened; the page's link and the tray menu both do
// this. `done` has the launcher's answer.
void open_snippets_folder(CallContext& context, Launcher::Done done);

// The native calls, working on `context`, which must outlive the table.
CallTable native_calls(CallContext& context);

// The member `key` of a call's arguments when it has the `expected` type,
// else an argument error that names the key, the call and the reason:
// "invalid args `path` for command `set_projects_root`: invalid type: found
// integer, expected string".
Result<const Json*> find_argument(std::string_view call, const Json& args, std::string_view key, ArgumentType expected);

// Each native call's name and arguments, `[{name, arguments: [{name, type}]}]`
// with the types "string", "path", "boolean" and "object", so that tests and
// tools reach every call from the table itself.
Json native_call_signatures();

// The bridge's answer for a name no table knows.
std::string call_not_found(std::string_view name);

}
