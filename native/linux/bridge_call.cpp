/*
 * Checks the shape of a page's posted JSON, splits platform command keys and writes answers as
 * text, reporting bad input through return values instead of exceptions.
 */
#include "bridge_call.h"

namespace brindlewick::gtk_shell {

Result<BridgeCall> parse_bridge_call(std::string_view json_text)
{
    constexpr char kExpected[] = "invalid bridge message: expected an object with a string \"cmd\" and an object \"args\"";

    Json message = Json::parse(json_text, nullptr, /* allow_exceptions */ false);
    if (message.is_discarded() || !message.is_object())
        return Error { kExpected };
    auto command = message.find("cmd");
    if (command == message.end() || !command->is_string())
        return Error { kExpected };

    // A call without arguments is the same as one with an empty object.
    auto args = message.find("args");
    if (args == message.end() || args->is_null())
        return BridgeCall { command->get<std::string>(), Json::object() };
    if (!args->is_object())
        return Error { kExpected };
    return BridgeCall { command->get<std::string>(), std::move(*args) };
}

std::optional<PluginKey> split_plugin_key(std::string_view command_key)
{
    constexpr std::string_view kPrefix = "plugin:";
    if (!command_key.starts_with(kPrefix))
        return std::nullopt;
    std::string_view rest = command_key.substr(kPrefix.size());
    std::size_t bar = rest.find('|');
    // Both parts must be non-empty: "plugin:|open" and "plugin:dialog|" give nothing. The first
    // bar splits, so a later one stays in the operation.
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size())
        return std::nullopt;
    // Both views point into the text behind command_key, which must outlive the result.
    return PluginKey { rest.substr(0, bar), rest.substr(bar + 1) };
}

std::string answer_to_json(const Json& value)
{
    // The library's default handler would throw on invalid UTF-8.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}
