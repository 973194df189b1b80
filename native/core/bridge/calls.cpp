#include "bridge/calls.h"

#include "desktop/popup.h"
#include "projects/pins.h"
#include "projects/project_commands.h"
#include "projects/projects.h"
#include "config/settings.h"
#include "snippets/snippet_library.h"

#include <algorithm>
#include <cassert>
#include <ctime>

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

// One native command: it runs at once on the main thread and answers with
// its result. Its arguments are checked before `run` sees them.
struct NativeCommand {
    std::string_view name;
    std::vector<ArgumentSpec> arguments;
    Result<Json> (*run)(CallContext&, const Json& args);
};

const std::string& string_argument(const Json& args, std::string_view key)
{
    return args.find(key)->get_ref<const std::string&>();
}

// The native commands, one row each.
const NativeCommand kNativeCommands[] = {
    { "get_projects_root", {}, [](CallContext& context, const Json&) -> Result<Json> {
         auto root = get_projects_root(context.app);
         return root ? Json(*root) : Json(nullptr);
     } },
    { "set_projects_root", { { "path", ArgumentType::Path } }, [](CallContext& context, const Json& args) -> Result<Json> {
         if (auto saved = set_projects_root(context.app, string_argument(args, "path")); !saved)
             return saved.error();
         return Json(nullptr);
     } },
    { "list_projects", {}, [](CallContext& context, const Json&) -> Result<Json> {
         return Json(list_projects(context.app));
     } },
    { "open_terminal_at", { { "path", ArgumentType::Path } }, [](CallContext& context, const Json& args) -> Result<Json> {
         context.terminal.open_terminal_at(string_argument(args, "path"));
         return Json(nullptr);
     } },
    { "set_dialog_open", { { "open", ArgumentType::Boolean } }, [](CallContext&, const Json& args) -> Result<Json> {
         set_dialog_open(args.find("open")->get<bool>());
         return Json(nullptr);
     } },
    // The page's Escape on an empty search. The popup comes back with the next
    // icon click at once: this is no focus loss, so no click is ignored after it.
    { "hide_popup", {}, [](CallContext& context, const Json&) -> Result<Json> {
         if (context.popup)
             context.popup->hide();
         return Json(nullptr);
     } },
    // A missing projects folder lists as empty; the page asks this to tell
    // the user that the folder is gone.
    { "projects_root_exists", {}, [](CallContext& context, const Json&) -> Result<Json> {
         return Json(projects_root_exists(context.app));
     } },
    { "list_snippets", {}, [](CallContext& context, const Json&) -> Result<Json> {
         return list_snippets(context.app);
     } },
    { "snippets_version", {}, [](CallContext& context, const Json&) -> Result<Json> {
         auto version = snippets_version(context.app);
         if (!version)
             return version.error();
         return Json(*version);
     } },
    { "add_snippet", { { "description", ArgumentType::String }, { "command", ArgumentType::String }, { "category", ArgumentType::String } },
        [](CallContext& context, const Json& args) -> Result<Json> {
            auto written = add_snippet(context.app, { string_argument(args, "description"), string_argument(args, "command"), string_argument(args, "category") });
            if (!written)
                return written.error();
            return Json(nullptr);
        } },
    { "open_snippets_folder", {}, [](CallContext& context, const Json&) -> Result<Json> {
         auto opened = open_snippets_folder(context);
         if (!opened)
             return opened.error();
         return Json(nullptr);
     } },
    { "open_editor_at", { { "path", ArgumentType::String } }, [](CallContext& context, const Json& args) -> Result<Json> {
         return open_project(context.app, context.opener, OpenWith::Editor, string_argument(args, "path"), std::time(nullptr));
     } },
    { "open_folder_at", { { "path", ArgumentType::String } }, [](CallContext& context, const Json& args) -> Result<Json> {
         return open_project(context.app, context.opener, OpenWith::FileManager, string_argument(args, "path"), std::time(nullptr));
     } },
    { "projects_area", {}, [](CallContext& context, const Json&) -> Result<Json> {
         return projects_area(context.app);
     } },
    { "pin_project", { { "path", ArgumentType::Path }, { "pinned", ArgumentType::Boolean } }, [](CallContext& context, const Json& args) -> Result<Json> {
         auto pins = set_pinned(context.app, string_argument(args, "path"), args.find("pinned")->get<bool>());
         if (!pins)
             return pins.error();
         return Json(*pins);
     } },
};

}

Result<std::monostate> open_snippets_folder(CallContext& context)
{
    auto folder = ensure_snippets_folder(context.app);
    if (!folder)
        return folder.error();
    // The file manager, as the desktop has it set up; started in its own session, no shell.
    if (!context.start_program({ { "xdg-open", folder->string() }, folder->string() }))
        return Error { "cannot start xdg-open" };
    return std::monostate {};
}

Result<const Json*> find_argument(std::string_view command, const Json& args, std::string_view key, ArgumentType expected)
{
    auto [type, expected_name] = expected_type(expected);
    auto prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
    auto member = args.is_object() ? args.find(key) : args.end();
    if (member == args.end())
        return Error { prefix + "command " + std::string(command) + " missing required key " + std::string(key) };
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
    for (const auto& command : kNativeCommands) {
        table.add({ std::string(command.name), command.arguments, [&context, run = command.run](const Call& call, const Responder& respond) {
                       respond(run(context, call.args));
                   } });
    }
    return table;
}

std::string command_not_found(std::string_view name)
{
    return "command " + std::string(name) + " not found";
}

}
