#pragma once

#include "base/environment.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brindlewick {

// Opens a terminal in a folder. A failure to start is ignored: nothing waits
// for the terminal and nothing reads its exit status.
class TerminalLauncher {
public:
    virtual ~TerminalLauncher() = default;
    virtual void open_terminal_at(const std::string& path) = 0;
};

// One program start: argv[0] is looked up on PATH; no shell is involved.
struct LaunchCommand {
    std::vector<std::string> argv;
    std::string working_directory;
    bool operator==(const LaunchCommand&) const = default;
};

// Finds a program on PATH: its full path, or nothing.
using ProgramLookup = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> find_program_on_path(const std::string& name);

// What the user asked of the terminal beyond the folder.
struct TerminalOptions {
    // The user's terminal from $TERMINAL, tried after xdg-terminal-exec: a
    // program name or path.
    std::string preferred {};
    // A program to run inside the terminal in place of the user's shell.
    std::vector<std::string> run {};
};

// The command that opens the user's terminal in `folder`, or nothing when no
// terminal is installed.
std::optional<LaunchCommand> terminal_command(const std::string& folder, const ProgramLookup& = find_program_on_path, const TerminalOptions& = {});

// `terminal` (a full argument vector, such as the user's configured one)
// made to run `program` inside it: the terminal's own way of taking a
// command is used when it is a known one, else "-e".
std::vector<std::string> terminal_running(std::vector<std::string> terminal, const std::vector<std::string>& program);

// Starts `command` as a program of the user's own, not a part of this one:
// in a session of its own (so that a Ctrl+C or a hang-up in the shell that
// started this program, or this program's exit, does not reach it), with its
// standard streams on /dev/null, no other descriptor of ours, the default
// signal handling, and this program's environment less the variables it set
// for itself. Nothing waits for it; a thread reaps it when it ends. Returns
// false when it could not be started.
bool spawn_detached(const LaunchCommand& command, const OwnEnvironment& own = own_environment());

// The launcher for the platform the program is built for.
class SystemTerminalLauncher final : public TerminalLauncher {
public:
    void open_terminal_at(const std::string& path) override;
};

// Opens one terminal for a folder asked for twice in a row within
// kRepeatInterval: a project row clicked twice (a double click, or a second
// click while the first terminal is still starting) opens one terminal, not
// two. The interval counts from the terminal last opened.
class DebouncedTerminalLauncher final : public TerminalLauncher {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kRepeatInterval { 500 };

    explicit DebouncedTerminalLauncher(TerminalLauncher& inner, Clock clock = std::chrono::steady_clock::now);
    void open_terminal_at(const std::string& path) override;

private:
    TerminalLauncher& m_inner;
    Clock m_clock;
    std::optional<std::string> m_last_path;
    std::chrono::steady_clock::time_point m_last_opened {};
};

}
