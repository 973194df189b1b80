#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewick {

// The variables this program put into its own environment for itself (such
// as switches that keep the GL stack out of it). Programs it starts for the
// user, a terminal or an editor, get the environment the program was started
// with: exactly these variables are left out of theirs. A variable that was
// already set when the program asked for it is the user's: it is neither
// changed nor left out.
class OwnEnvironment {
public:
    // Sets `name` to `value` in this process's environment unless it is set
    // already, even to an empty value, so that the user's setting wins.
    // Returns whether it was set here.
    bool set_default(const std::string& name, const std::string& value);

    // Whether `name` was set by set_default.
    bool contains(std::string_view name) const;

    // `environment` (a null-terminated array of "NAME=value" entries, as
    // `environ` is) without the variables set here.
    std::vector<std::string> for_child(const char* const* environment) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_names;
};

// The program's one record, which the program starts consult.
OwnEnvironment& own_environment();

}
