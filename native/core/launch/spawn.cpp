/*
 * Starts programs detached from this one through posix_spawn, and words the errors for starts that
 * fail. A start is first checked, then turned into C vectors, then spawned with its descriptors,
 * signals and session set up, and last handed to the shared ChildWatcher, which from then on owns
 * the read end of the error pipe. Failures up to the spawn itself come back as the returned error,
 * while what happens to the program later reaches only the callbacks in its ChildWatch. A separate
 * path starts a `cat` that empties a pipe nobody here reads any more.
 */
#include "launch/spawn.h"

#include "launch/child_watcher.h"
#include "launch/spawn_setup.h"

#include "base/owned_fd.h"
#include "base/text.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace brindlewick {

namespace {

// Words the error number of a failed spawn for the user. For ENOENT the form of the name decides:
// "kitty" gives "not found on PATH", "/opt/kitty" gives "no such program".
std::string start_error(const ProgramStart& start, int error)
{
    const std::string& program = start.argv.front();
    if (error == ENOENT)
        return program.find('/') == std::string::npos ? "not found on PATH" : "no such program";
    if (error == EACCES)
        return "not allowed to run it";
    return std::strerror(error);
}

}

// The caller keeps its own `fd` and still has to close it. It must be done reading by then: the
// blocking mode set below belongs to the shared open file, so a later read here could block, even
// when the start fails.
pid_t start_drain(int fd)
{
    SpawnSetup setup;
    if (!setup.ready)
        return -1;
    // File actions run in the order they are added, so `fd` has to become standard input before
    // everything above standard error is closed.
    setup.step(posix_spawn_file_actions_adddup2(&setup.actions, fd, STDIN_FILENO));
    setup.step(posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0));
    setup.step(posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0));
#if !defined(__APPLE__)
    setup.step(posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1));
#endif
    setup.own_session();
    if (!setup.prepared)
        return -1;
    // The watcher reads the pipe without blocking; `cat` shares that flag
    // through the descriptor and would stop at the first empty read.
    if (int flags = ::fcntl(fd, F_GETFL); flags >= 0 && (flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    char program[] = "cat";
    char* argv[] = { program, nullptr };
    char* envp[] = { nullptr };
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cat", &setup.actions, &setup.attributes, argv, envp) != 0) {
        // posix_spawnp looks in PATH of the caller's environment, which may
        // not name the system's folders.
        if (posix_spawn(&pid, "/bin/cat", &setup.actions, &setup.attributes, argv, envp) != 0)
            return -1;
    }
    return pid;
}

// With PATH "/a::/b" and the name "kate" this tries /a/kate, ./kate and /b/kate, and returns the
// first match.
std::optional<std::string> find_program_on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    // An empty folder of $PATH is the current one.
    for (std::string_view folder : split_list(path ? path : "/usr/local/bin:/usr/bin:/bin", ":", ListParts::All)) {
        std::string candidate = std::string(folder.empty() ? "." : folder) + "/" + name;
        struct stat status {};
        // A folder can carry execute permission too, so access() alone would accept one; hence the
        // test for a regular file.
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

std::string program_name(const std::string& program)
{
    auto slash = program.rfind('/');
    return slash == std::string::npos ? program : program.substr(slash + 1);
}

// Expects an outcome whose started() is false, since a Running one would read as "exited with
// status 0". "/usr/bin/kitty", exited with 1 and the line "bad option", gives "kitty exited with
// status 1: bad option".
std::string describe_failed_start(const std::string& program, const StartOutcome& outcome)
{
    std::string text = program_name(program);
    if (outcome.kind == StartOutcome::Kind::Signalled)
        text += " was ended by signal " + std::to_string(outcome.code);
    else
        text += " exited with status " + std::to_string(outcome.code);
    if (!outcome.error_line.empty())
        text += ": " + outcome.error_line;
    return text;
}

Result<std::monostate> spawn_detached(const ProgramStart& start)
{
    return spawn_detached(start, ChildWatch {});
}

Result<std::monostate> check_start(const ProgramStart& start)
{
    if (start.argv.empty() || start.argv.front().empty())
        return Error { "cannot start a program without a name" };
    const std::string& program = start.argv.front();
    auto fail = [&](std::string_view reason) {
        return Error { "cannot start " + program + ": " + std::string(reason) };
    };
    // The system takes C strings, so an argument would be cut off at its first NUL and the program
    // would get something other than what was asked.
    for (const auto& argument : start.argv) {
        if (argument.find('\0') != std::string::npos)
            return fail("an argument holds a NUL byte");
    }
    if (start.working_directory.find('\0') != std::string::npos)
        return fail("the folder's name holds a NUL byte");
    struct stat status {};
    // An empty working directory is allowed and leaves the child in this process's current one.
    if (!start.working_directory.empty() && (::stat(start.working_directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)))
        return fail("the folder " + start.working_directory + " does not exist");
    return std::monostate {};
}

// The argument pointers refer to the strings of `start`, the environment pointers to
// m_environment. That vector is complete before its entries' addresses are taken and must not
// change afterwards; both lists end in the null pointer posix_spawn requires.
SpawnVectors::SpawnVectors(const ProgramStart& start, const OwnEnvironment& own)
    : m_environment(own.for_child(environ))
{
    for (const auto& argument : start.argv)
        m_argv.push_back(const_cast<char*>(argument.c_str()));
    m_argv.push_back(nullptr);
    for (auto& entry : m_environment)
        m_envp.push_back(entry.data());
    m_envp.push_back(nullptr);
}

Result<std::monostate> spawn_detached(const ProgramStart& start, ChildWatch watch, const OwnEnvironment& own)
{
    if (auto checked = check_start(start); !checked)
        return checked.error();
    const std::string& program = start.argv.front();
    auto fail = [&](std::string_view reason) {
        return Error { "cannot start " + program + ": " + std::string(reason) };
    };
    SpawnVectors vectors(start, own);

    OwnedFd error_read;
    OwnedFd error_write;
    if (watch.started) {
        int ends[2];
        // Close-on-exec keeps the write end out of programs started at the same time by other
        // threads; one that held it would keep the pipe from ending. The dup2 below gives the
        // child a standard error without that flag.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return fail(std::strerror(errno));
        error_read.reset(ends[0]);
        error_write.reset(ends[1]);
    }

    SpawnSetup setup;
    if (!setup.ready)
        return fail("the system refused to start it");
    short flags = 0;
    // The child must neither read from nor write into the terminal or the
    // log this program was started with, which may go long before it does.
    setup.step(posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
    setup.step(posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0));
    if (error_write.valid())
        setup.step(posix_spawn_file_actions_adddup2(&setup.actions, error_write.get(), STDERR_FILENO));
    else
        setup.step(posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0));
    // Not every library marks its descriptors close-on-exec, and this
    // program may have inherited some itself; none of them is the child's.
#if defined(__APPLE__)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#else
    // Comes after the dup2, which still needs the pipe's original descriptor open.
    setup.step(posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1));
#endif
    if (!start.working_directory.empty())
        setup.step(posix_spawn_file_actions_addchdir_np(&setup.actions, start.working_directory.c_str()));

    // Setting the flags replaces earlier ones, so extra flags go through this one call.
    setup.own_session(flags);
    if (!setup.prepared)
        return fail("the system refused to start it");

    pid_t pid = 0;
    // posix_spawnp returns its error number instead of setting errno. The child changes folder
    // before it executes, so a relative path with a slash in argv[0] is resolved from the working
    // directory.
    if (int error = posix_spawnp(&pid, vectors.argv()[0], &setup.actions, &setup.attributes, vectors.argv(), vectors.envp()); error != 0)
        return fail(start_error(start, error));
    // Only the child writes into the pipe; with our end closed, the pipe
    // ends when the child and whatever it started have let go of it.
    error_write.reset();

    // Done without callbacks as well, because the watcher is what reaps the child.
    ChildWatcher::shared().watch(pid, error_read.release(), std::move(watch));
    return std::monostate {};
}

}
