#pragma once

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

// The command that opens the user's terminal in `folder`, or nothing when no
// terminal is installed.
std::optional<LaunchCommand> terminal_command(const std::string& folder, const ProgramLookup& = find_program_on_path);

// Starts `command` without waiting; the child is reaped in the background.
// Returns false when it could not be started.
bool spawn_detached(const LaunchCommand& command);

// The launcher for the platform the program is built for.
class SystemTerminalLauncher final : public TerminalLauncher {
public:
    void open_terminal_at(const std::string& path) override;
};

}
