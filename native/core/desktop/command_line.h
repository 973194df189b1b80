#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace brindlewick {

// What one start of the program asks the running instance to do (starting
// it first where that makes sense).
enum class CommandLineAction {
    Start,  // no option: start, or show the running instance's popup
    Toggle, // --toggle
    Show,   // --show
    Hide,   // --hide
    Quit,   // --quit
};

// Whether WebDriver may drive the page. Only tests allow it, and such a
// process neither talks to nor is reached by a running instance.
enum class Automation { Refused, Allowed };

struct CommandLine {
    CommandLineAction action { CommandLineAction::Start };
    Automation automation { Automation::Refused };
    bool operator==(const CommandLine&) const = default;
};

// A command line that is answered in this process alone: --help, --version,
// or a mistake. `out` goes to standard output, `err` to standard error.
struct CommandLineExit {
    int status { 0 };
    std::string out;
    std::string err;
    bool operator==(const CommandLineExit&) const = default;
};

inline constexpr int kUsageExitStatus = 2;

// Where the running instance takes the command lines of later starts on the
// session bus, under the application's name: Run(aay arguments) answers
// (i status, ay out, ay err), the exit status of the start and what it
// prints on standard output and standard error. The arguments are those
// after the program's name, the same that parse_command_line reads.
inline constexpr char kCommandLineObjectPath[] = "/dev/brindlewick/CommandLine";
inline constexpr char kCommandLineInterface[] = "dev.brindlewick.CommandLine";
inline constexpr char kCommandLineMethod[] = "Run";

// The arguments after the program's name. The same parse runs in the
// process that was started and, for the arguments it forwards, in the
// running instance.
std::variant<CommandLine, CommandLineExit> parse_command_line(std::span<const std::string_view> arguments);

// The command line of a program started with `argc` and `argv`; for one that
// is answered at once (help, version, a mistake), the answer is printed and
// its exit status given instead.
std::variant<CommandLine, int> command_line_or_answer(int argc, char** argv);

// The usage that --help prints: every option, one line each.
std::string usage_text();

}
