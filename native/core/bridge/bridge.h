#pragma once

#include "bridge/calls.h"
#include "bridge/permissions.h"
#include "base/result.h"

#include <string>
#include <string_view>

namespace brindlewick {

// One message the page posted to the bridge: `{ "cmd": KEY, "args": {...} }`.
struct BridgeCall {
    std::string key;
    Json args;
};

// The largest message the bridge reads. A shell refuses a larger one before
// it makes its text, where it can tell; parse_bridge_call refuses it before
// it parses.
inline constexpr std::size_t kMaxMessageBytes = 1024 * 1024;

// The argument error for a message over kMaxMessageBytes.
std::string message_too_large();

// Reads a posted message from its JSON text. A message of any other shape is
// an error whose text says what was expected.
Result<BridgeCall> parse_bridge_call(std::string_view json_text);

// The JSON text of an answer. Text that is not valid UTF-8 is repaired
// rather than refused, so that every answer can be sent.
std::string answer_to_json(const Json& value);

// Everything a call is routed through: the permission tables, the native
// calls, and the platform facilities that the shell registered.
struct BridgeTables {
    const PermissionTables& permissions;
    const CallTable& calls;
    const CallTable& facilities;
};

// Routes one call from `caller`: the permission check, then the native
// call or the platform facility, which answers. Every call is answered
// exactly once: a refusal, an unknown or unavailable key and an argument
// error are answered here, a handler that throws before it answered is
// answered with an error, and a second answer is dropped.
void route_call(const BridgeTables&, const BridgeCall&, const Caller&, const Responder&);

// Reads a posted message and routes it; a message that does not read is
// answered with the reason.
void route_message(const BridgeTables&, std::string_view json_text, const Caller&, const Responder&);

}
