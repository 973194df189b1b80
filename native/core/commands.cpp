/*
 * Answers the page's native calls by name and words the errors they can give. dispatch_command
 * checks the name against its list, then run takes the arguments through find_argument and calls
 * the matching function; its value or argument error goes to the responder. The helpers for
 * unknown names and for error texts stand apart from that path and only build strings.
 */
#include "commands.h"

#include "popup.h"
#include "projects.h"
#include "settings.h"

#include <algorithm>

namespace brindlewick {

namespace {

// Both integer kinds share one word, as the page's author sees no difference between them.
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

}

Result<const Json*> find_argument(std::string_view command, const Json& args, std::string_view key, Json::value_t expected, std::string_view expected_name)
{
    auto prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
    // Arguments that are not an object, such as null or an array, count as lacking the key and get
    // the same error.
    auto member = args.is_object() ? args.find(key) : args.end();
    if (member == args.end())
        return Error { prefix + "command " + std::string(command) + " missing required key " + std::string(key) };
    // The match is exact, with no conversion: `open` given as 1 fails with "invalid type: found
    // integer, expected boolean".
    if (member->type() != expected)
        return Error { prefix + "invalid type: found " + std::string(type_name(*member)) + ", expected " + std::string(expected_name) };
    // Points into `args`, so it holds only as long as the caller keeps those unchanged;
    // take_argument copies the value out.
    return &*member;
}

namespace {

// Takes one argument of the expected JSON type, or says why it cannot.
template<typename T>
Result<T> take_argument(std::string_view command, const Json& args, std::string_view key, Json::value_t expected, std::string_view expected_name)
{
    auto member = find_argument(command, args, key, expected, expected_name);
    if (!member)
        return member.error();
    return (*member)->template get<T>();
}

// Expects a name that dispatch_command has already checked: whatever matches no branch is handled
// as set_dialog_open. A new command therefore needs both a branch here and an entry in kNames.
Result<Json> run(CommandContext& context, std::string_view name, const Json& args)
{
    if (name == "get_projects_root") {
        auto root = get_projects_root(context.app);
        return root ? Json(*root) : Json(nullptr);
    }
    if (name == "set_projects_root") {
        auto path = take_argument<std::string>(name, args, "path", Json::value_t::string, "string");
        if (!path)
            return path.error();
        set_projects_root(context.app, *path);
        return Json(nullptr);
    }
    if (name == "list_projects")
        return Json(list_projects(context.app));
    if (name == "open_terminal_at") {
        auto path = take_argument<std::string>(name, args, "path", Json::value_t::string, "string");
        if (!path)
            return path.error();
        context.terminal.open_terminal_at(*path);
        return Json(nullptr);
    }
    // set_dialog_open, the last of the five.
    auto open = take_argument<bool>(name, args, "open", Json::value_t::boolean, "boolean");
    if (!open)
        return open.error();
    set_dialog_open(*open);
    return Json(nullptr);
}

}

bool dispatch_command(CommandContext& context, std::string_view name, const Json& args, const Responder& respond)
{
    static constexpr std::string_view kNames[] = { "get_projects_root", "set_projects_root", "list_projects", "open_terminal_at", "set_dialog_open" };
    if (std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames))
        return false;
    // run returns on every path with one result, which keeps the answer to exactly one; the
    // refusal above leaves `respond` untouched.
    respond(run(context, name, args));
    return true;
}

std::string command_not_found(std::string_view name)
{
    return "command " + std::string(name) + " not found";
}

std::string error_text_for_page(std::string_view message)
{
    bool cut = message.size() > kMaxErrorTextBytes;
    if (cut) {
        // `message[end]` is the first byte dropped, and is in range because the text is longer
        // than the limit. With a three-byte character at bytes 1022 to 1024, `end` steps back from
        // 1024 to 1022 and the whole character goes.
        std::size_t end = kMaxErrorTextBytes;
        // Back up over continuation bytes so that no character is split.
        while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80)
            --end;
        message = message.substr(0, end);
    }
    std::string text;
    text.reserve(message.size() + 3);
    for (char c : message) {
        // The limit counts bytes of the incoming message: each NUL grows to three bytes here, so
        // the result can be longer than kMaxErrorTextBytes.
        if (c == '\0')
            text += "\uFFFD";
        else
            text += c;
    }
    if (cut)
        text += "\u2026";
    return text;
}

}
