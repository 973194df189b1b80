#include "launch/terminal.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace brindlewick {

namespace {

// How a terminal is told its starting folder. Single-instance terminals
// (gnome-terminal, konsole, ...) hand the window to a running server and
// ignore the working directory they inherit, so they need their own flag. A
// program to run inside the terminal follows `run`, the option that takes the
// rest of the command line ("" when the terminal takes the rest as it is).
struct KnownTerminal {
    std::string_view name;
    std::string_view flag; // "--opt=" joins the folder; "--opt" takes it as the next argument
    std::string_view run;
    std::string_view subcommand {};
};

constexpr std::array kKnownTerminals {
    KnownTerminal { "gnome-terminal", "--working-directory=", "--" },
    KnownTerminal { "konsole", "--workdir", "-e" },
    KnownTerminal { "xfce4-terminal", "--working-directory=", "-x" },
    KnownTerminal { "mate-terminal", "--working-directory=", "-x" },
    KnownTerminal { "tilix", "--working-directory=", "-e" },
    KnownTerminal { "terminator", "--working-directory=", "-x" },
    KnownTerminal { "lxterminal", "--working-directory=", "-e" },
    KnownTerminal { "alacritty", "--working-directory", "-e" },
    KnownTerminal { "kitty", "--directory", "" },
    KnownTerminal { "foot", "--working-directory=", "" },
    KnownTerminal { "wezterm", "--cwd", "--", "start" },
    KnownTerminal { "urxvt", "-cd", "-e" },
    KnownTerminal { "xterm", "", "-e" },
};

// xdg-terminal-exec takes the command as it is; x-terminal-emulator and
// terminals nobody knows are asked with "-e", which Debian's policy requires
// of every x-terminal-emulator.
constexpr std::string_view kUnknownTerminalRun = "-e";

// Debian's alternatives point x-terminal-emulator at wrappers and variants.
std::string_view canonical_terminal_name(std::string_view name)
{
    if (name.ends_with(".wrapper"))
        name.remove_suffix(std::string_view(".wrapper").size());
    if (name == "rxvt-unicode" || name == "urxvtc")
        return "urxvt";
    if (name == "uxterm" || name == "lxterm" || name == "koi8rxterm")
        return "xterm";
    return name;
}

const KnownTerminal* find_known(std::string_view name)
{
    name = canonical_terminal_name(name);
    for (const auto& terminal : kKnownTerminals) {
        if (terminal.name == name)
            return &terminal;
    }
    return nullptr;
}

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
};

LaunchCommand command_for(std::string program, const KnownTerminal* known, const std::string& folder)
{
    LaunchCommand command { { std::move(program) }, folder };
    if (!known || known->flag.empty())
        return command;
    if (!known->subcommand.empty())
        command.argv.emplace_back(known->subcommand);
    if (known->flag.ends_with('=')) {
        command.argv.push_back(std::string(known->flag) + folder);
    } else {
        command.argv.emplace_back(known->flag);
        command.argv.push_back(folder);
    }
    return command;
}

std::string_view file_name(std::string_view program)
{
    auto slash = program.rfind('/');
    return slash == std::string_view::npos ? program : program.substr(slash + 1);
}

void append_run(std::vector<std::string>& argv, std::string_view run, const std::vector<std::string>& program)
{
    if (program.empty())
        return;
    if (!run.empty())
        argv.emplace_back(run);
    argv.insert(argv.end(), program.begin(), program.end());
}

std::optional<LaunchCommand> plain_terminal_command(const std::string& absolute, const ProgramLookup& lookup, const std::string& preferred)
{
    if (lookup("xdg-terminal-exec"))
        return LaunchCommand { { "xdg-terminal-exec", "--dir=" + absolute }, absolute };
    // $TERMINAL may name a program on PATH or give its full path.
    if (!preferred.empty() && (preferred.find('/') != std::string::npos ? ::access(preferred.c_str(), X_OK) == 0 : lookup(preferred).has_value()))
        return command_for(preferred, find_known(file_name(preferred)), absolute);
    if (auto alternative = lookup("x-terminal-emulator")) {
        std::error_code error;
        std::filesystem::path target = std::filesystem::canonical(*alternative, error);
        const KnownTerminal* known = error ? nullptr : find_known(target.filename().string());
        return command_for("x-terminal-emulator", known, absolute);
    }
    for (const auto& terminal : kKnownTerminals) {
        if (lookup(std::string(terminal.name)))
            return command_for(std::string(terminal.name), &terminal, absolute);
    }
    return std::nullopt;
}

}

std::optional<std::string> find_program_on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string_view remaining = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto colon = remaining.find(':');
        std::string_view folder = remaining.substr(0, colon);
        std::string candidate = std::string(folder.empty() ? "." : folder) + "/" + name;
        struct stat status {};
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            return std::nullopt;
        remaining.remove_prefix(colon + 1);
    }
}

std::vector<std::string> terminal_running(std::vector<std::string> terminal, const std::vector<std::string>& program)
{
    const KnownTerminal* known = terminal.empty() ? nullptr : find_known(file_name(terminal.front()));
    std::string_view run = kUnknownTerminalRun;
    if (known)
        run = known->run;
    else if (!terminal.empty() && file_name(terminal.front()) == "xdg-terminal-exec")
        run = "";
    append_run(terminal, run, program);
    return terminal;
}

std::optional<LaunchCommand> terminal_command(const std::string& folder, const ProgramLookup& lookup, const TerminalOptions& options)
{
    // An absolute path can never be taken for an option, even when the
    // folder's own name begins with "-".
    std::error_code error;
    std::string absolute = std::filesystem::absolute(folder, error).lexically_normal().string();
    if (error || absolute.empty())
        return std::nullopt;
    if (absolute.size() > 1 && absolute.ends_with('/'))
        absolute.pop_back();

    auto command = plain_terminal_command(absolute, lookup, options.preferred);
    if (command)
        command->argv = terminal_running(std::move(command->argv), options.run);
    return command;
}

bool spawn_detached(const LaunchCommand& command, const OwnEnvironment& own)
{
    if (command.argv.empty())
        return false;
    for (const auto& argument : command.argv) {
        if (argument.find('\0') != std::string::npos)
            return false;
    }
    if (command.working_directory.find('\0') != std::string::npos)
        return false;

    std::vector<char*> argv;
    for (const auto& argument : command.argv)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> environment = own.for_child(environ);
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    SpawnSetup setup;
    if (!setup.ready)
        return false;
    bool prepared = true;
    auto step = [&prepared](int error) { prepared = prepared && error == 0; };
    short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // The child must neither read from nor write into the terminal or the
    // log this program was started with, which may go long before it does.
    step(posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
    step(posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0));
    step(posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0));
    // Not every library marks its descriptors close-on-exec, and this
    // program may have inherited some itself; none of them is the child's.
#if defined(__APPLE__)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#else
    step(posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1));
#endif
    if (!command.working_directory.empty())
        step(posix_spawn_file_actions_addchdir_np(&setup.actions, command.working_directory.c_str()));

    // A session of its own puts the child out of reach of the signals a
    // shell sends to its jobs (Ctrl+C, a hang-up) and of the end of ours.
    // Blocked or ignored signals would otherwise be inherited through exec.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    step(posix_spawnattr_setsigmask(&setup.attributes, &none));
    step(posix_spawnattr_setsigdefault(&setup.attributes, &all));
    step(posix_spawnattr_setflags(&setup.attributes, flags));
    if (!prepared)
        return false;

    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), envp.data()) != 0)
        return false;

    // Nothing reads the exit status; a waiting thread only keeps the
    // finished child from lingering as a zombie.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
    }).detach();
    return true;
}

void SystemTerminalLauncher::open_terminal_at(const std::string& path)
{
#if defined(__APPLE__)
    spawn_detached(LaunchCommand { { "open", "-a", "Terminal", path }, {} });
#else
    if (auto command = terminal_command(path))
        spawn_detached(*command);
#endif
}

DebouncedTerminalLauncher::DebouncedTerminalLauncher(TerminalLauncher& inner, Clock clock)
    : m_inner(inner)
    , m_clock(std::move(clock))
{
}

void DebouncedTerminalLauncher::open_terminal_at(const std::string& path)
{
    auto now = m_clock();
    if (m_last_path == path && now - m_last_opened < kRepeatInterval)
        return;
    m_last_path = path;
    m_last_opened = now;
    m_inner.open_terminal_at(path);
}

}
