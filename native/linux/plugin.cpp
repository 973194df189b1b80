/*
 * Finds one argument of a plugin command and checks its JSON type, giving back the value or an
 * error that names command and key.
 */
#include "plugin.h"

namespace brindlewick::gtk_shell {

static std::string_view json_type_name(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer";
    case Json::value_t::number_float:
        return "number";
    case Json::value_t::string:
        return "string";
    case Json::value_t::array:
        return "array";
    case Json::value_t::object:
        return "object";
    default:
        return "nothing";
    }
}

Result<const Json*> plugin_argument(std::string_view operation, const Json& args, std::string_view key, Json::value_t expected, std::string_view expected_name)
{
    auto prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(operation) + "`: ";
    // On `args` that is not an object, find() gives end(), so that too reads as a missing key.
    auto member = args.find(key);
    if (member == args.end())
        return Error { prefix + "command " + std::string(operation) + " missing required key " + std::string(key) };
    // The types must match exactly: a parsed 5 is number_unsigned and does not pass for
    // number_integer or number_float.
    if (member->type() != expected)
        return Error { prefix + "invalid type: found " + std::string(json_type_name(*member)) + ", expected " + std::string(expected_name) };
    // Points into `args`, so it lasts no longer than that object.
    return &*member;
}

}
