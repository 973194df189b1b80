// A bridge message (any bytes) through the same parser, permission check and
// router the shell hands it to: every message is answered exactly once, and
// nothing outside the temporary app data folder is touched. The terminal
// launcher is a recorder and the platform facilities answer at once, so no
// program is started and no window opens.

#include "bridge/bridge.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

class NoTerminal final : public brindlewick::TerminalLauncher {
public:
    void open_terminal_at(const std::string&) override { }
};

class NoOpener final : public brindlewick::FolderOpener {
public:
    brindlewick::Result<std::monostate> open_folder(brindlewick::OpenWith, const std::string&) override { return std::monostate {}; }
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
    static const UserFolders app(kIdentifier, DataDirRule::Linux, [](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "HOME")
            return home.string();
        return std::nullopt;
    });
    static NoTerminal terminal;
    static NoOpener opener;
    static CallContext context { app, terminal, opener };
    static const CallTable commands = native_calls(context);
    static const CallTable facilities = [] {
        CallTable table;
        auto answer_now = [](const Call&, const Responder& respond) { respond(Json(nullptr)); };
        table.add({ "plugin:dialog|open", { { "options", ArgumentType::Object } }, answer_now });
        table.add({ "plugin:clipboard-manager|write_text", { { "text", ArgumentType::String } }, answer_now });
        return table;
    }();
    static const PermissionTables permissions = build_permission_tables();

    const Caller callers[] = {
        { kMainWindowLabel, "", "brindlewick://localhost/index.html" },
        { "other", "", "brindlewick://localhost/index.html" },
        { kMainWindowLabel, "", "https://example.com/" },
    };
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& caller : callers) {
        int answers = 0;
        route_message({ permissions, commands, facilities }, text, caller, [&](Result<Json>) { ++answers; });
        if (answers != 1)
            std::abort();
    }
    return 0;
}
