#pragma once

#include "commands.h"
#include "result.h"

#include <optional>
#include <string>
#include <string_view>

namespace brindlewick::gtk_shell {

// One message the page posted to the bridge: `{ "cmd": KEY, "args": {...} }`.
struct BridgeCall {
    std::string command;
    Json args;
};

// Reads a posted message from its JSON text. A message of any other shape is
// an error whose text says what was expected.
Result<BridgeCall> parse_bridge_call(std::string_view json_text);

// The area and operation of a platform command key ("plugin:dialog|open"),
// or nothing for a key of another form.
struct PluginKey {
    std::string_view area;
    std::string_view operation;
};
std::optional<PluginKey> split_plugin_key(std::string_view command_key);

// The JSON text of an answer. Text that is not valid UTF-8 is repaired
// rather than refused, so that every answer can be sent.
std::string answer_to_json(const Json& value);

}
