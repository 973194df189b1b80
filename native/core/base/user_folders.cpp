/*
 * Works out the user's home folder, the XDG base folders and the program's data folder as paths,
 * without creating them or checking that they exist. Variables are read through the lookup the
 * object holds, by default the process environment. An absolute XDG variable wins where the rule
 * reads one; otherwise the path is built under the home folder, and a failure to find that is
 * passed on as the error.
 */
#include "base/user_folders.h"

#include "base/identity.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace brindlewick {

static std::optional<std::string> process_environment(const char* name)
{
    // Copied at once, since a later change to the environment may invalidate the pointer getenv
    // gives.
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

UserFolders::UserFolders(std::string identifier, DataDirRule rule)
    : UserFolders(std::move(identifier), rule, process_environment)
{
}

UserFolders::UserFolders(std::string identifier, DataDirRule rule, EnvironmentLookup environment)
    : m_identifier(std::move(identifier))
    , m_rule(rule)
    , m_environment(std::move(environment))
{
}

// HOME when set and not empty, else the user database's entry for our uid.
static Result<std::filesystem::path> home_dir(const EnvironmentLookup& environment)
{
    if (auto home = environment("HOME"); home && !home->empty())
        return std::filesystem::path(*home);

    long size_hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    int error;
    // ERANGE means the entry did not fit, so the buffer doubles until it does. The error code is
    // the return value, not errno, and a uid without an entry gives 0 with found left null.
    while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (error != 0)
        return Error { std::string("could not read the user database: ") + std::strerror(error) };
    if (!found || !found->pw_dir || !*found->pw_dir)
        return Error { "no home directory found for the current user" };
    // pw_dir points into buffer, so the path has to be built before the function returns.
    return std::filesystem::path(found->pw_dir);
}

Result<std::filesystem::path> UserFolders::home() const
{
    return home_dir(m_environment);
}

Result<std::filesystem::path> UserFolders::xdg_home(XdgHome kind) const
{
    struct Rule {
        const char* variable;
        const char* fallback;
    };
    static constexpr Rule kRules[] = {
        { "XDG_CONFIG_HOME", ".config" },
        { "XDG_DATA_HOME", ".local/share" },
        { "XDG_STATE_HOME", ".local/state" },
    };
    // The enum's value is the index, so kRules must keep the order of XdgHome: Data is 1 and picks
    // XDG_DATA_HOME.
    const Rule& rule = kRules[static_cast<int>(kind)];
    // The XDG rules ignore a relative value.
    if (auto value = m_environment(rule.variable); value && !value->empty() && value->front() == '/')
        return std::filesystem::path(*value);
    auto home = home_dir(m_environment);
    if (!home)
        return home.error();
    return *home / rule.fallback;
}

Result<std::filesystem::path> UserFolders::app_data_dir() const
{
    if (m_rule == DataDirRule::Linux) {
        // The XDG rule ignores a relative XDG_DATA_HOME.
        if (auto data_home = m_environment("XDG_DATA_HOME"); data_home && !data_home->empty() && data_home->front() == '/')
            return std::filesystem::path(*data_home) / m_identifier;
    }
    auto home = home_dir(m_environment);
    if (!home)
        return home.error();
    if (m_rule == DataDirRule::MacOS)
        return *home / "Library" / "Application Support" / m_identifier;
    return *home / ".local" / "share" / m_identifier;
}

}
