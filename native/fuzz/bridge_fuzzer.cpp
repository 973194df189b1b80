// A bridge message (any bytes) through the same parser, permission check and
// router the shell hands it to: every message is answered exactly once, and
// nothing outside the temporary app data folder is touched. Every program
// start succeeds without running anything and the platform facilities answer
// at once, so no program is started and no window opens.

#include "bridge/bridge.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

// Every program "starts" at once, and none is run.
class NoStarter final : public brindlewick::ProgramStarter {
public:
    void start(const brindlewick::ProgramStart&, Done done, FailedLate) override { done(std::monostate {}); }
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
    static NoStarter starter;
    static Launcher launcher(app, starter);
    static CallContext context { app, launcher };
    static const CallTable calls = native_calls(context);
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
        route_message({ permissions, calls, facilities }, text, caller, [&](Result<Json>) { ++answers; });
        if (answers != 1)
            std::abort();
    }
    return 0;
}
