/*
 * Checks how the program's arguments become either an action for the running instance or an
 * immediate exit with a code and its texts. The parser returns a variant of the two, so the tests
 * first assert which one it holds and then compare the whole value. A last test checks the layout
 * of the usage text.
 */
#include "desktop/command_line.h"

#include <gtest/gtest.h>

#include <vector>

using namespace brindlewick;

namespace {

// Lets a table row be a braced list. The views point to string literals, so they stay valid after
// the call.
std::variant<CommandLine, CommandLineExit> parse(std::vector<std::string_view> arguments)
{
    return parse_command_line(arguments);
}

}

TEST(CommandLine, options_choose_what_the_running_instance_does)
{
    struct Case {
        std::vector<std::string_view> arguments;
        CommandLine expected;
    };
    // No option means Start, and repeating an option is no conflict. `--automation` is independent
    // of the action and can be combined with one.
    const Case kCases[] = {
        { {}, { CommandLineAction::Start, Automation::Refused } },
        { { "--toggle" }, { CommandLineAction::Toggle, Automation::Refused } },
        { { "--show" }, { CommandLineAction::Show, Automation::Refused } },
        { { "--hide" }, { CommandLineAction::Hide, Automation::Refused } },
        { { "--quit" }, { CommandLineAction::Quit, Automation::Refused } },
        { { "--show", "--show" }, { CommandLineAction::Show, Automation::Refused } },
        { { "--automation" }, { CommandLineAction::Start, Automation::Allowed } },
        { { "--automation", "--show" }, { CommandLineAction::Show, Automation::Allowed } },
    };
    for (const auto& c : kCases) {
        // The first row has no arguments, and front() on an empty vector is undefined.
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : std::string(c.arguments.front()));
        auto parsed = parse(c.arguments);
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed));
        EXPECT_EQ(std::get<CommandLine>(parsed), c.expected);
    }
}

TEST(CommandLine, help_version_and_mistakes_are_answered_at_once)
{
    struct Case {
        std::vector<std::string_view> arguments;
        CommandLineExit expected;
    };
    // Help wins even over an unknown option before it, so the parser cannot stop at the first
    // mistake: `--bogus --help` exits with 0, `--verbose` alone with 2. Success fills the first
    // text and a mistake the second. Letter case counts, so `--Toggle` is unknown.
    const Case kCases[] = {
        { { "--version" }, { 0, "brindlewick 0.1.0\n", "" } },
        { { "--toggle", "--version" }, { 0, "brindlewick 0.1.0\n", "" } },
        { { "--help" }, { 0, usage_text(), "" } },
        { { "-h" }, { 0, usage_text(), "" } },
        { { "--quit", "-h" }, { 0, usage_text(), "" } },
        { { "--bogus", "--help" }, { 0, usage_text(), "" } },
        { { "--verbose" }, { 2, "", "brindlewick: unknown option \"--verbose\"; see brindlewick --help\n" } },
        { { "-t" }, { 2, "", "brindlewick: unknown option \"-t\"; see brindlewick --help\n" } },
        { { "--Toggle" }, { 2, "", "brindlewick: unknown option \"--Toggle\"; see brindlewick --help\n" } },
        { { "/home/ann" }, { 2, "", "brindlewick: unexpected argument \"/home/ann\"; see brindlewick --help\n" } },
        { { "--show", "--hide" }, { 2, "", "brindlewick: --show and --hide cannot be used together; see brindlewick --help\n" } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.arguments.front()));
        auto parsed = parse(c.arguments);
        ASSERT_TRUE(std::holds_alternative<CommandLineExit>(parsed));
        EXPECT_EQ(std::get<CommandLineExit>(parsed), c.expected);
    }
}

TEST(CommandLine, usage_lists_every_option_on_a_line_of_its_own)
{
    std::string usage = usage_text();
    struct Listed {
        std::string_view option;
        std::string_view short_form;
    };
    const Listed kListed[] = { { "--toggle", "" }, { "--show", "" }, { "--hide", "" }, { "--quit", "" }, { "--version", "" },
        { "--help", "-h" } };
    for (const auto& [option, short_form] : kListed) {
        SCOPED_TRACE(option);
        // Builds the start of an option's line, such as two blanks and `-h, --help `. The closing
        // blank keeps a longer option with the same beginning from matching.
        std::string line = "\n  " + (short_form.empty() ? "" : std::string(short_form) + ", ") + std::string(option) + " ";
        auto at = usage.find(line);
        ASSERT_NE(at, std::string::npos);
        // An option must not be named again further down, not even in the description of another
        // one.
        EXPECT_EQ(usage.find(std::string(option), at + line.size()), std::string::npos) << "listed once";
    }
    EXPECT_EQ(usage.find("--automation"), std::string::npos) << "the test switch is not offered";
}
