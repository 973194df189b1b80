#pragma once

#include "base/identity.h"
#include "base/result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brindlewick {

// Where the per-user app data folder lives. The rule of the platform the
// program is built for is the default; tests pick either explicitly.
enum class DataDirRule {
    Linux, // $XDG_DATA_HOME/<id> when absolute, else $HOME/.local/share/<id>
    MacOS, // $HOME/Library/Application Support/<id>
#if defined(__APPLE__)
    Native = MacOS,
#else
    Native = Linux,
#endif
};

// Reads one environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The per-user base folders of the XDG Base Directory rules.
enum class XdgHome {
    Config, // $XDG_CONFIG_HOME when absolute, else $HOME/.config
    Data,   // $XDG_DATA_HOME when absolute, else $HOME/.local/share
    State,  // $XDG_STATE_HOME when absolute, else $HOME/.local/state
};

// What native operations receive in place of the running application: the
// identifier from the manifest and the way to find the app data folder.
class UserFolders {
public:
    explicit UserFolders(std::string identifier = kIdentifier, DataDirRule rule = DataDirRule::Native);

    // For tests: resolve against a given environment instead of the process's.
    UserFolders(std::string identifier, DataDirRule rule, EnvironmentLookup environment);

    const std::string& identifier() const { return m_identifier; }

    // The user's home folder: $HOME when set, else the user database's.
    Result<std::filesystem::path> home() const;

    // The app data folder. Fails only when no home folder can be found at all.
    Result<std::filesystem::path> app_data_dir() const;

    // An XDG base folder (not the program's own folder inside it). Fails only
    // when no home folder can be found at all.
    Result<std::filesystem::path> xdg_home(XdgHome) const;

    // One variable of the environment the handle resolves against.
    std::optional<std::string> environment(const char* name) const { return m_environment(name); }

private:
    std::string m_identifier;
    DataDirRule m_rule;
    EnvironmentLookup m_environment;
};

}
