/*
 * Records under a mutex the names that set_default put into the process environment, so that
 * for_child can filter them out of a child's entries. own_environment hands out one shared record,
 * built on first use.
 */
#include "base/environment.h"

#include <algorithm>
#include <cstdlib>

namespace brindlewick {

bool OwnEnvironment::set_default(const std::string& name, const std::string& value)
{
    std::lock_guard lock(m_mutex);
    if (name.empty() || name.find('=') != std::string::npos || std::getenv(name.c_str()))
        return false;
    if (::setenv(name.c_str(), value.c_str(), 0) != 0)
        return false;
    // The name is already recorded if the variable was unset after an earlier call; it is kept
    // once.
    if (std::find(m_names.begin(), m_names.end(), name) == m_names.end())
        m_names.push_back(name);
    return true;
}

bool OwnEnvironment::contains(std::string_view name) const
{
    std::lock_guard lock(m_mutex);
    return std::find(m_names.begin(), m_names.end(), name) != m_names.end();
}

std::vector<std::string> OwnEnvironment::for_child(const char* const* environment) const
{
    std::vector<std::string> entries;
    for (; environment && *environment; ++environment) {
        std::string_view entry = *environment;
        // An entry without '=' is compared whole, since substr then gets npos as its length.
        if (!contains(entry.substr(0, entry.find('='))))
            entries.emplace_back(entry);
    }
    return entries;
}

OwnEnvironment& own_environment()
{
    static OwnEnvironment environment;
    return environment;
}

}
