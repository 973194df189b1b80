#pragma once

#include "app_handle.h"
#include "result.h"
#include "terminal.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

namespace brindlewick {

using Json = nlohmann::json;

// Answers one bridge call, exactly once.
using Responder = std::function<void(Result<Json>)>;

// What the native commands need from the running application.
struct CommandContext {
    const AppHandle& app;
    TerminalLauncher& terminal;
};

// The native command dispatcher. Returns true when `name` is one of the five
// native commands (the call has then been answered, with a value or with an
// argument error) and false otherwise (the call has not been answered).
bool dispatch_command(CommandContext&, std::string_view name, const Json& args, const Responder&);

// The member `key` of a call's arguments when it has the `expected` JSON type
// (`expected_name` in the text), else an argument error that names the key,
// the command and the reason. The native commands and the platform
// facilities word their argument errors alike through it.
Result<const Json*> find_argument(std::string_view command, const Json& args, std::string_view key, Json::value_t expected, std::string_view expected_name);

// The bridge's answer for a name the dispatcher does not know.
std::string command_not_found(std::string_view name);

inline constexpr std::size_t kMaxErrorTextBytes = 1024;

// An error text as the page receives it: a NUL byte (which would end the
// text early) becomes U+FFFD, and a text longer than kMaxErrorTextBytes
// (a page can send a name of megabytes) is cut at a character boundary and
// ends with "…".
std::string error_text_for_page(std::string_view message);

}
