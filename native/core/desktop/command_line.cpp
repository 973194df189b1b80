/*
 * Reads the program's arguments into either an action for the running instance or an answer to
 * print before exiting. parse_command_line only returns its result and prints nothing, so it can
 * serve arguments from another process; command_line_or_answer wraps it for a real start and does
 * the printing. The option table drives both the parse and the help text.
 */
#include "desktop/command_line.h"

#include "base/identity.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace brindlewick {

namespace {

struct Option {
    std::string_view name;
    std::optional<CommandLineAction> action;
    std::string_view help;
    std::string_view short_name {};
};

// The options, in the order --help lists them. --help, --version and
// --automation have no action of the running instance. -h is taken for
// --help, as by most programs; the others have no short form.
constexpr Option kOptions[] = {
    { "--toggle", CommandLineAction::Toggle, "show the popup, or hide it when it is shown" },
    { "--show", CommandLineAction::Show, "show the popup" },
    { "--hide", CommandLineAction::Hide, "hide the popup" },
    { "--quit", CommandLineAction::Quit, "end the running Brindlewick" },
    { "--version", std::nullopt, "print the version and exit" },
    { "--help", std::nullopt, "print this help and exit", "-h" },
};

// Kept out of kOptions, so --help does not list it and it can stand beside an action without a
// conflict.
constexpr std::string_view kAutomationSwitch = "--automation";

CommandLineExit usage_error(const std::string& what)
{
    return { kUsageExitStatus, "", std::string(kProgramName) + ": " + what + "; see " + kProgramName + " --help\n" };
}

}

std::string usage_text()
{
    std::string text = std::string("Usage: ") + kProgramName + " [OPTION]\n"
        + "Starts " + kProductName + " in the system tray, or acts on the one that runs.\n\n";
    for (const auto& option : kOptions) {
        std::string line = "  " + (option.short_name.empty() ? "" : std::string(option.short_name) + ", ") + std::string(option.name);
        // Pads to a column of 14, so the help texts line up; the longest entry, "  -h, --help",
        // takes 12. A name that needs more would be cut here.
        line.resize(14, ' ');
        text += line + std::string(option.help) + "\n";
    }
    return text;
}

std::variant<CommandLine, CommandLineExit> parse_command_line(std::span<const std::string_view> arguments)
{
    CommandLine line;
    std::optional<std::string_view> chosen;
    for (std::string_view argument : arguments) {
        // Help and version are looked for in the whole line before anything is judged, so "--bogus
        // --help" prints the help with status 0 instead of a usage error. Of the two, the one
        // given first wins.
        if (argument == "--help" || argument == "-h")
            return CommandLineExit { 0, usage_text(), "" };
        if (argument == "--version")
            return CommandLineExit { 0, std::string(kProgramName) + " " + kVersion + "\n", "" };
    }
    for (std::string_view argument : arguments) {
        if (argument == kAutomationSwitch) {
            line.automation = Automation::Allowed;
            continue;
        }
        const Option* known = nullptr;
        for (const auto& option : kOptions) {
            if (option.name == argument)
                known = &option;
        }
        if (!known) {
            if (argument.starts_with("-"))
                return usage_error("unknown option \"" + std::string(argument) + "\"");
            return usage_error("unexpected argument \"" + std::string(argument) + "\"");
        }
        // Repeating an option is accepted: "--show --show" is one Show, while "--show --hide" is
        // refused.
        if (chosen && *chosen != argument)
            return usage_error(std::string(*chosen) + " and " + std::string(argument) + " cannot be used together");
        chosen = argument;
        // The options without an action, --version and --help, have returned in the first loop, so
        // the optional holds a value here. A new option without one must be answered there too.
        line.action = *known->action;
    }
    return line;
}

std::variant<CommandLine, int> command_line_or_answer(int argc, char** argv)
{
    // Skips the program's name, so argc must be at least 1. The views point into argv.
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    auto parsed = parse_command_line(arguments);
    if (auto* answered = std::get_if<CommandLineExit>(&parsed)) {
        std::fputs(answered->out.c_str(), stdout);
        std::fputs(answered->err.c_str(), stderr);
        return answered->status;
    }
    return std::get<CommandLine>(parsed);
}

}
