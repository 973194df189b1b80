#pragma once

#include "base/environment.h"
#include "base/owned_fd.h"
#include "base/result.h"
#include "launch/spawn.h"

#include <csignal>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <variant>
#include <vector>

// What the program starts of launch/ share: the set-up of one posix_spawn,
// its checks and its argument vectors. Not for use outside launch/.
namespace brindlewick {

// The file actions and attributes of one program start, released with it.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool ready = false;

    SpawnSetup()
    {
        if (posix_spawn_file_actions_init(&actions) != 0)
            return;
        if (posix_spawnattr_init(&attributes) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return;
        }
        ready = true;
    }
    ~SpawnSetup()
    {
        if (!ready)
            return;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Whether every step so far succeeded.
    bool prepared = true;
    void step(int error) { prepared = prepared && error == 0; }

    // A session of its own puts the child out of reach of the signals a
    // shell sends to its jobs (Ctrl+C, a hang-up) and of the end of ours.
    // Blocked or ignored signals would otherwise be inherited through exec.
    void own_session(short more_flags = 0)
    {
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        step(posix_spawnattr_setsigmask(&attributes, &none));
        step(posix_spawnattr_setsigdefault(&attributes, &all));
        step(posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | more_flags));
    }
};

// The checks every start makes before it starts anything: a program's
// name, no NUL byte in an argument or the folder's name, a folder that
// exists. The error says "cannot start PROGRAM: why".
Result<std::monostate> check_start(const ProgramStart&);

// A command's argument vector and environment (this program's, less what it
// set for itself) as posix_spawn takes them; they point into `command`,
// which must outlive them.
class SpawnVectors {
public:
    SpawnVectors(const ProgramStart& command, const OwnEnvironment& own);
    SpawnVectors(const SpawnVectors&) = delete;
    SpawnVectors& operator=(const SpawnVectors&) = delete;

    char* const* argv() { return m_argv.data(); }
    char* const* envp() { return m_envp.data(); }

private:
    std::vector<char*> m_argv;
    std::vector<std::string> m_environment;
    std::vector<char*> m_envp;
};

}
