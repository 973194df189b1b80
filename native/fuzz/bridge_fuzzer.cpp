// A bridge message (a JSON text with `cmd` and `args`) through the
// permission check and the dispatcher, as the shell hands it on: every
// message is answered once, and nothing outside the temporary app data
// folder is touched. The terminal launcher is a recorder, so no program
// is ever started.

#include "commands.h"
#include "permissions.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

class NoTerminal final : public brindlewick::TerminalLauncher {
public:
    void open_terminal_at(const std::string&) override { }
};

std::filesystem::path make_home()
{
    char pattern[] = "/tmp/brindlewick-fuzz-XXXXXX";
    if (!::mkdtemp(pattern))
        std::abort();
    return pattern;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace brindlewick;
    static const std::filesystem::path home = make_home();
    static const AppHandle app(kIdentifier, DataDirRule::Linux, [](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "HOME")
            return home.string();
        return std::nullopt;
    });
    static NoTerminal terminal;
    static CommandContext context { app, terminal };
    static const PermissionTables tables = build_permission_tables();

    Json message = Json::parse(data, data + size, nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return 0;
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string())
        return 0;
    std::string name = cmd->get<std::string>();
    Json args = message.contains("args") ? message["args"] : Json::object();

    const Caller callers[] = {
        { kMainWindowLabel, "", "brindlewick://localhost/index.html" },
        { "other", "", "brindlewick://localhost/index.html" },
        { kMainWindowLabel, "", "https://example.com/" },
    };
    for (const auto& caller : callers) {
        auto kind = authorize_call(tables, name, caller);
        if (!kind || *kind != CallKind::NativeCommand)
            continue;
        int answers = 0;
        bool handled = dispatch_command(context, name, args, [&](Result<Json>) { ++answers; });
        if (answers != (handled ? 1 : 0))
            std::abort();
    }
    return 0;
}
