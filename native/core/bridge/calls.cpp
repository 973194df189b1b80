#include "bridge/calls.h"

#include "desktop/popup_controller.h"
#include "launch/terminal.h"
#include "projects/pins.h"
#include "projects/project_calls.h"
#include "projects/projects.h"
#include "projects/recent.h"
#include "base/files.h"
#include "config/settings.h"
#include "snippets/snippet_library.h"
#include "bridge/suggestions.h"
#include "usage/usage.h"
#include "base/text.h"

#include <algorithm>
#include <cassert>
#include <mutex>
#include <optional>

namespace brindlewick {

namespace {

std::string_view type_name(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "number";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    case Json::value_t::binary: return "binary";
    case Json::value_t::discarded: break;
    }
    return "nothing";
}

struct ExpectedType {
    Json::value_t type;
    std::string_view name;
};

ExpectedType expected_type(ArgumentType type)
{
    switch (type) {
    case ArgumentType::String:
    case ArgumentType::Path: return { Json::value_t::string, "string" };
    case ArgumentType::Boolean: return { Json::value_t::boolean, "boolean" };
    case ArgumentType::Object: return { Json::value_t::object, "object" };
    }
    assert(false);
    return { Json::value_t::null, "null" };
}

// Where a native call runs. Every call that touches the disk runs on
// the worker, so that no file can hold up the user interface thread; the
// ones that write or start programs also run one at a time, in the order
// the page sent them.
enum class Runs {
    OnMain,
    OnWorker,
    OnWorkerInTurn,
};

const std::string& string_argument(const Json& args, std::string_view key)
{
    return args.find(key)->get_ref<const std::string&>();
}

// One native call: it answers with the result of `run`, or later through
// the responder that `run_later` takes (a launch, which is judged by its
// first moments). Its arguments are checked before either sees them.
struct NativeCall {
    std::string_view name;
    std::vector<ArgumentSpec> arguments;
    Runs runs;
    Result<Json> (*run)(CallContext&, const Json& args);
    void (*run_later)(CallContext&, const Json& args, const Responder&) = nullptr;
};

// A launch's answer: null, or the line that tells how it started.
Json launch_answer(const std::string& note)
{
    return note.empty() ? Json(nullptr) : Json(to_valid_utf8(note));
}

void open_project_later(CallContext& context, OpenWith way, const Json& args, const Responder& respond)
{
    open_project(context.app, context.launcher, way, string_argument(args, "path"), context.clock.seconds_since_epoch(), respond);
}

// A responder that may be called on any thread: the answer goes to the user
// interface thread, where the page's responder is called and let go of, as
// it must be. A second answer finds the slot empty and is dropped.
Responder answer_on_main(CallContext& context, Responder respond)
{
    auto slot = std::make_shared<std::optional<Responder>>(std::move(respond));
    return [&context, slot](Result<Json> result) {
        context.worker->post_to_main([slot, result = std::move(result)]() mutable {
            if (!*slot)
                return;
            Responder respond = std::move(**slot);
            slot->reset();
            respond(std::move(result));
        });
    };
}

// The native calls, one row each.
const NativeCall kNativeCalls[] = {
    { "get_projects_root", {}, Runs::OnWorker, [](CallContext& context, const Json&) -> Result<Json> {
         auto root = get_projects_root(context.app);
         return root ? Json(*root) : Json(nullptr);
     } },
    { "set_projects_root", { { "path", ArgumentType::Path } }, Runs::OnWorkerInTurn, [](CallContext& context, const Json& args) -> Result<Json> {
         if (auto saved = set_projects_root(context.app, string_argument(args, "path")); !saved)
             return saved.error();
         return Json(nullptr);
     } },
    { "list_projects", {}, Runs::OnWorker, [](CallContext& context, const Json&) -> Result<Json> {
         return Json(list_projects(context.app, context.worker));
     } },
    { "open_terminal_at", { { "path", ArgumentType::Path } }, Runs::OnWorkerInTurn, nullptr, [](CallContext& context, const Json& args, const Responder& respond) {
         open_project_later(context, OpenWith::Terminal, args, respond);
     } },
    { "set_dialog_open", { { "open", ArgumentType::Boolean } }, Runs::OnMain, [](CallContext& context, const Json& args) -> Result<Json> {
         if (context.popup_controller)
             context.popup_controller->set_dialog_open(args.find("open")->get<bool>());
         return Json(nullptr);
     } },
    // The page's Escape on an empty search. The popup comes back with the next
    // icon click at once: this is no focus loss, so no click is ignored after it.
    // What went wrong while the popup was hidden and no notification server
    // could say so; each is answered once.
    { "take_notices", {}, Runs::OnMain, [](CallContext& context, const Json&) -> Result<Json> {
         Json notices = Json::array();
         for (auto& notice : std::exchange(context.unseen_notices, {}))
             notices.push_back(to_valid_utf8(notice));
         return notices;
     } },
    { "hide_popup", {}, Runs::OnMain, [](CallContext& context, const Json&) -> Result<Json> {
         if (context.popup)
             context.popup->hide();
         return Json(nullptr);
     } },
    // A missing projects folder lists as empty; the page asks this to tell
    // the user that the folder is gone.
    { "projects_root_exists", {}, Runs::OnWorker, [](CallContext& context, const Json&) -> Result<Json> {
         return Json(projects_root_exists(context.app));
     } },
    { "list_snippets", {}, Runs::OnWorker, [](CallContext& context, const Json&) -> Result<Json> {
         auto text = context.snippets.list(context.app);
         if (!text)
             return text.error();
         return json_text_answer(std::move(*text));
     } },
    { "snippets_version", {}, Runs::OnWorker, [](CallContext& context, const Json&) -> Result<Json> {
         auto version = context.snippets.version(context.app);
         if (!version)
             return version.error();
         return Json(*version);
     } },
    { "add_snippet", { { "description", ArgumentType::String }, { "command", ArgumentType::String }, { "category", ArgumentType::String } }, Runs::OnWorkerInTurn,
        [](CallContext& context, const Json& args) -> Result<Json> {
            auto written = add_snippet(context.app, { string_argument(args, "description"), string_argument(args, "command"), string_argument(args, "category") });
            if (!written)
                return written.error();
            return Json(nullptr);
        } },
    { "open_snippets_folder", {}, Runs::OnWorkerInTurn, nullptr, [](CallContext& context, const Json&, const Responder& respond) {
         open_snippets_folder(context, [respond](Result<std::string> opened) {
             if (!opened)
                 respond(opened.error());
             else
                 respond(launch_answer(*opened));
         });
     } },
    { "open_editor_at", { { "path", ArgumentType::String } }, Runs::OnWorkerInTurn, nullptr, [](CallContext& context, const Json& args, const Responder& respond) {
         open_project_later(context, OpenWith::Editor, args, respond);
     } },
    { "open_folder_at", { { "path", ArgumentType::String } }, Runs::OnWorkerInTurn, nullptr, [](CallContext& context, const Json& args, const Responder& respond) {
         open_project_later(context, OpenWith::FileManager, args, respond);
     } },
    // A snippet run in a terminal opened in a project: the user's shell runs
    // it as written and stays open after it.
    { "run_in_project", { { "path", ArgumentType::Path }, { "command", ArgumentType::String } }, Runs::OnWorkerInTurn, nullptr,
        [](CallContext& context, const Json& args, const Responder& respond) {
            auto shell = shell_running(string_argument(args, "command"), [&context](const char* name) { return context.app.environment(name); });
            if (!shell) {
                respond(shell.error());
                return;
            }
            open_project(context.app, context.launcher, OpenWith::Terminal, string_argument(args, "path"), context.clock.seconds_since_epoch(), respond, std::move(*shell));
        } },
    // The whole projects area at once; it walks the projects folders, so it
    // runs off the user interface thread. An optional `known` is the version
    // of the list of projects that the page holds, which is not sent again:
    // WebKit takes tens of milliseconds of the main thread to hand the page
    // thousands of projects, after every show.
    { "projects_area", {}, Runs::OnWorker, [](CallContext& context, const Json& args) -> Result<Json> {
         std::string_view known;
         if (args.contains("known")) {
             auto found = find_argument("projects_area", args, "known", ArgumentType::String);
             if (!found)
                 return found.error();
             known = (*found)->get_ref<const std::string&>();
         }
         return json_text_answer(projects_area(context.app, context.config_errors, &context.walk_notes, context.worker, known));
     } },
    { "pin_project", { { "path", ArgumentType::Path }, { "pinned", ArgumentType::Boolean } }, Runs::OnWorkerInTurn, [](CallContext& context, const Json& args) -> Result<Json> {
         auto pins = set_pinned(context.app, string_argument(args, "path"), args.find("pinned")->get<bool>());
         if (!pins)
             return pins.error();
         return Json(*pins);
     } },
    // The commands of the shells' history, for the search alone; `known` is
    // the version the page holds ("" for none), whose list is not sent again.
    { "shell_history", { { "known", ArgumentType::String } }, Runs::OnWorker, [](CallContext& context, const Json& args) -> Result<Json> {
         auto places = history_places(context.app);
         if (!places)
             return places.error();
         auto loaded = read_user_config(context.app);
         if (context.config_errors)
             context.config_errors->report(loaded);
         return json_text_answer(context.history.answer(*places, loaded.config.history, string_argument(args, "known")));
     } },
    // The choices that a navi `$` line of the user's cheat sheets suggests
    // for a placeholder of a snippet, when its form opens; see suggestions.h.
    { "suggest_values", { { "command", ArgumentType::String }, { "name", ArgumentType::String }, { "form", ArgumentType::String } }, Runs::OnWorker, nullptr,
        [](CallContext& context, const Json& args, const Responder& respond) {
            suggest_values(context, string_argument(args, "command"), string_argument(args, "name"), string_argument(args, "form"), respond);
        } },
    { "map_suggestion", { { "command", ArgumentType::String }, { "name", ArgumentType::String }, { "value", ArgumentType::String }, { "form", ArgumentType::String } },
        Runs::OnWorker, nullptr,
        [](CallContext& context, const Json& args, const Responder& respond) {
            map_suggested_value(context, string_argument(args, "command"), string_argument(args, "name"), string_argument(args, "value"),
                string_argument(args, "form"), respond);
        } },
    // A form that closes stops what it started.
    { "cancel_suggestions", { { "form", ArgumentType::String } }, Runs::OnMain, [](CallContext& context, const Json& args) -> Result<Json> {
         context.suggestion_runs.cancel(string_argument(args, "form"));
         return Json(nullptr);
     } },
    // How often and how lately each thing was used, for the search's ranking:
    // {key: frecency}. A damaged store answers as empty.
    { "usage", {}, Runs::OnWorker, [](CallContext& context, const Json&) -> Result<Json> {
         auto now = context.clock.seconds_since_epoch();
         return Json(usage_scores(read_usage(context.app), now));
     } },
    // One use (a copy, a launch); answers with the usage after it, as "usage" does.
    { "record_use", { { "key", ArgumentType::String } }, Runs::OnWorkerInTurn, [](CallContext& context, const Json& args) -> Result<Json> {
         auto now = context.clock.seconds_since_epoch();
         auto entries = record_use(context.app, string_argument(args, "key"), now);
         if (!entries)
             return entries.error();
         return Json(usage_scores(*entries, now));
     } },
};

}

namespace {

// A member name no JSON value that a call builds can hold: no page text
// reaches an answer's keys.
// (The literal keeps its leading NUL: a plain char pointer would end there.)
constexpr std::string_view kJsonTextKey { "\0json text", 10 };

}

Json json_text_answer(std::string text)
{
    Json answer = Json::object();
    answer[std::string(kJsonTextKey)] = std::move(text);
    return answer;
}

const std::string* json_text_of(const Json& answer)
{
    if (!answer.is_object() || answer.size() != 1)
        return nullptr;
    auto found = answer.find(std::string(kJsonTextKey));
    return found != answer.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

Json answer_value(const Json& answer)
{
    const std::string* text = json_text_of(answer);
    return text ? Json::parse(*text) : answer;
}

void open_snippets_folder(CallContext& context, Launcher::Done done)
{
    auto folder = ensure_snippets_folder(context.app);
    if (!folder) {
        done(folder.error());
        return;
    }
    context.launcher.launch({ OpenWith::FileManager, folder->string() }, std::move(done));
}

Result<const Json*> find_argument(std::string_view call, const Json& args, std::string_view key, ArgumentType expected)
{
    auto [type, expected_name] = expected_type(expected);
    auto prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(call) + "`: ";
    auto member = args.is_object() ? args.find(key) : args.end();
    if (member == args.end())
        return Error { prefix + "command " + std::string(call) + " missing required key " + std::string(key) };
    if (member->type() != type)
        return Error { prefix + "invalid type: found " + std::string(type_name(*member)) + ", expected " + std::string(expected_name) };
    if (expected == ArgumentType::Path && member->get_ref<const std::string&>().size() > kMaxPathBytes)
        return Error { prefix + "the path is longer than " + std::to_string(kMaxPathBytes) + " bytes" };
    return &*member;
}

CallTable& CallTable::add(CallRow row)
{
    assert(!find(row.key));
    m_rows.push_back(std::move(row));
    return *this;
}

const CallRow* CallTable::find(std::string_view key) const
{
    auto row = std::find_if(m_rows.begin(), m_rows.end(), [key](const CallRow& row) { return row.key == key; });
    return row == m_rows.end() ? nullptr : &*row;
}

bool CallTable::dispatch(const CallKey& key, const Json& args, const Caller& caller, const Responder& respond) const
{
    const CallRow* row = find(key.text);
    if (!row)
        return false;
    for (const auto& argument : row->arguments) {
        auto found = find_argument(key.name(), args, argument.name, argument.type);
        if (!found) {
            respond(found.error());
            return true;
        }
    }
    row->handler(Call { key.name(), args, caller }, respond);
    return true;
}

CallTable native_calls(CallContext& context)
{
    CallTable table;
    for (const auto& native : kNativeCalls) {
        auto body = [&context, run = native.run, later = native.run_later](const Json& args, const Responder& respond) {
            if (later)
                later(context, args, respond);
            else
                respond(run(context, args));
        };
        CallHandler handler;
        if (native.runs == Runs::OnMain || !context.worker) {
            handler = [body](const Call& call, const Responder& respond) { body(call.args, respond); };
        } else {
            bool in_turn = native.runs == Runs::OnWorkerInTurn;
            // Reads may share an answer; a write or a start is each its own.
            auto sharing = in_turn ? CallFlow::Sharing::Alone : CallFlow::Sharing::Shared;
            handler = [&context, body, in_turn, sharing, arguments = native.arguments](const Call& call, const Responder& respond) {
                // Calls that differ only in arguments the call does not take are identical.
                Json taken = Json::object();
                for (const auto& argument : arguments)
                    taken[std::string(argument.name)] = *call.args.find(argument.name);
                auto group = context.flow.admit(call.name, taken, sharing, respond);
                if (!group)
                    return;
                auto answer_group = [&context, group](Result<Json> result) { context.flow.answer(*group, result); };
                context.worker->run([&context, body, in_turn, group, args = call.args, reply = answer_on_main(context, std::move(answer_group))] {
                    context.flow.start(*group);
                    try {
                        std::unique_lock<std::mutex> turn(context.in_turn, std::defer_lock);
                        if (in_turn)
                            turn.lock();
                        body(args, reply);
                    } catch (const std::exception& exception) {
                        reply(Error { std::string("the call failed: ") + exception.what() });
                    } catch (...) {
                        reply(Error { "the call failed" });
                    }
                });
            };
        }
        table.add({ std::string(native.name), native.arguments, std::move(handler) });
    }
    return table;
}

Json native_call_signatures()
{
    static constexpr std::string_view kTypeNames[] = { "string", "path", "boolean", "object" };
    Json signatures = Json::array();
    for (const auto& native : kNativeCalls) {
        Json arguments = Json::array();
        for (const auto& argument : native.arguments)
            arguments.push_back({ { "name", argument.name }, { "type", kTypeNames[static_cast<int>(argument.type)] } });
        signatures.push_back({ { "name", native.name }, { "arguments", std::move(arguments) } });
    }
    return signatures;
}

std::string call_not_found(std::string_view name)
{
    return "command " + std::string(name) + " not found";
}

}
