/*
 * Turns a message's JSON text into a call, sends the call to the native or the facility table, and
 * turns an answer back into text. route_message parses and hands on to route_call, which wraps the
 * responder and catches what route throws. In route the key is read first, then the permission is
 * checked, and the kind that check returns picks the table.
 */
#include "bridge/bridge.h"

#include <exception>
#include <memory>

namespace brindlewick {

std::string message_too_large()
{
    return "invalid bridge message: larger than " + std::to_string(kMaxMessageBytes / 1024) + " KiB";
}

Result<BridgeCall> parse_bridge_call(std::string_view json_text)
{
    if (json_text.size() > kMaxMessageBytes)
        return Error { message_too_large() };
    constexpr char kExpected[] = "invalid bridge message: expected an object with a string \"cmd\" and an object \"args\"";

    // With exceptions off, malformed text yields a discarded value, so it gets the same error as a
    // message of the wrong shape.
    Json message = Json::parse(json_text, nullptr, /* allow_exceptions */ false);
    if (message.is_discarded() || !message.is_object())
        return Error { kExpected };
    auto key = message.find("cmd");
    if (key == message.end() || !key->is_string())
        return Error { kExpected };

    // A call without arguments is the same as one with an empty object.
    auto args = message.find("args");
    // An explicit null counts as missing too: {"cmd":"usage","args":null} reads as args {}.
    if (args == message.end() || args->is_null())
        return BridgeCall { key->get<std::string>(), Json::object() };
    if (!args->is_object())
        return Error { kExpected };
    return BridgeCall { key->get<std::string>(), std::move(*args) };
}

std::string answer_to_json(const Json& value)
{
    // Text a call already built as JSON goes out as it stands; a dump would send its wrapper
    // object instead.
    if (const std::string* text = json_text_of(value))
        return *text;
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// A responder that passes on the first answer only.
Responder answering_once(const Responder& respond)
{
    // Copies of the returned responder share this flag, so an answer through one silences the
    // others.
    auto answered = std::make_shared<bool>(false);
    return [answered, respond](Result<Json> result) {
        if (*answered)
            return;
        *answered = true;
        respond(std::move(result));
    };
}

void route(const BridgeTables& tables, const BridgeCall& call, const Caller& caller, const Responder& respond)
{
    auto key = parse_call_key(call.key);
    if (!key) {
        respond(key.error());
        return;
    }
    auto kind = authorize_call(tables.permissions, *key, caller);
    if (!kind) {
        respond(kind.error());
        return;
    }
    if (*kind == CallKind::NativeCall) {
        // False means only that the table has no such key; an argument error is answered inside
        // dispatch, which then returns true.
        if (!tables.calls.dispatch(*key, call.args, caller, respond))
            respond(Error { call_not_found(key->text) });
        return;
    }
    if (!tables.facilities.dispatch(*key, call.args, caller, respond))
        respond(Error { "command " + std::string(key->text) + " is allowed but not available in this application" });
}

}

void route_call(const BridgeTables& tables, const BridgeCall& call, const Caller& caller, const Responder& respond)
{
    Responder once = answering_once(respond);
    try {
        route(tables, call, caller, once);
    } catch (const std::exception& exception) {
        // Uses the wrapped responder, so a throw after an answer adds no second one.
        once(Error { std::string("the call failed: ") + exception.what() });
    } catch (...) {
        once(Error { "the call failed" });
    }
}

void route_message(const BridgeTables& tables, std::string_view json_text, const Caller& caller, const Responder& respond)
{
    auto call = parse_bridge_call(json_text);
    if (!call) {
        respond(call.error());
        return;
    }
    route_call(tables, *call, caller, respond);
}

}
