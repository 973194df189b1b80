#include "terminal.h"
#include "test_support.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace brindlewick;
using namespace brindlewick::testing;

namespace {

// Programs "installed" in a temporary bin folder; x-terminal-emulator is a
// link to `alternative` when given, as Debian's alternatives make it.
class FakeBin {
public:
    FakeBin(std::set<std::string> programs, std::string alternative = {})
        : m_programs(std::move(programs))
    {
        if (!alternative.empty()) {
            write_file(m_dir / alternative, "");
            std::filesystem::create_symlink(m_dir / alternative, m_dir / "x-terminal-emulator");
            m_programs.insert("x-terminal-emulator");
        }
    }
    ProgramLookup lookup() const
    {
        return [this](const std::string& name) -> std::optional<std::string> {
            if (!m_programs.contains(name))
                return std::nullopt;
            return (m_dir / name).string();
        };
    }

private:
    TempDir m_dir;
    std::set<std::string> m_programs;
};

std::string wait_for_file(const std::filesystem::path& path)
{
    for (int i = 0; i < 200 && !std::filesystem::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The writer may still be finishing its last line.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return read_file(path);
}

}

TEST(TerminalCommand, resolves_the_users_terminal_with_its_folder_flag)
{
    using Argv = std::vector<std::string>;
    struct Case {
        const char* label;
        std::set<std::string> installed;
        std::string alternative;
        Argv expected;
    };
    const std::string kFolder = "/home/ann/my projects/site";
    const Case kCases[] = {
        { "xdg-terminal-exec first", { "xdg-terminal-exec", "xterm" }, "konsole", { "xdg-terminal-exec", "--dir=" + kFolder } },
        { "alternative link to a wrapper", {}, "gnome-terminal.wrapper", { "x-terminal-emulator", "--working-directory=" + kFolder } },
        { "alternative link to konsole", {}, "konsole", { "x-terminal-emulator", "--workdir", kFolder } },
        { "alternative link to rxvt-unicode", {}, "rxvt-unicode", { "x-terminal-emulator", "-cd", kFolder } },
        { "alternative link to an unknown terminal", {}, "st", { "x-terminal-emulator" } },
        { "gnome-terminal", { "gnome-terminal", "xterm" }, "", { "gnome-terminal", "--working-directory=" + kFolder } },
        { "konsole", { "konsole" }, "", { "konsole", "--workdir", kFolder } },
        { "xfce4-terminal", { "xfce4-terminal" }, "", { "xfce4-terminal", "--working-directory=" + kFolder } },
        { "mate-terminal", { "mate-terminal" }, "", { "mate-terminal", "--working-directory=" + kFolder } },
        { "tilix", { "tilix" }, "", { "tilix", "--working-directory=" + kFolder } },
        { "terminator", { "terminator" }, "", { "terminator", "--working-directory=" + kFolder } },
        { "lxterminal", { "lxterminal" }, "", { "lxterminal", "--working-directory=" + kFolder } },
        { "alacritty", { "alacritty" }, "", { "alacritty", "--working-directory", kFolder } },
        { "kitty", { "kitty" }, "", { "kitty", "--directory", kFolder } },
        { "foot", { "foot" }, "", { "foot", "--working-directory=" + kFolder } },
        { "wezterm", { "wezterm" }, "", { "wezterm", "start", "--cwd", kFolder } },
        { "urxvt", { "urxvt" }, "", { "urxvt", "-cd", kFolder } },
        { "xterm relies on the working directory", { "xterm" }, "", { "xterm" } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        FakeBin bin(c.installed, c.alternative);
        auto command = terminal_command(kFolder, bin.lookup());
        ASSERT_TRUE(command.has_value());
        EXPECT_EQ(command->argv, c.expected);
        EXPECT_EQ(command->working_directory, kFolder);
    }
}

TEST(TerminalCommand, a_folder_never_becomes_an_option)
{
    FakeBin bin({ "alacritty" });
    TempDir cwd;
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(cwd.path());
    auto command = terminal_command("-e", bin.lookup());
    std::filesystem::current_path(previous);
    ASSERT_TRUE(command.has_value());
    auto expected = (std::filesystem::canonical(cwd.path()) / "-e").string();
    EXPECT_EQ(command->argv, (std::vector<std::string> { "alacritty", "--working-directory", expected }));
    EXPECT_EQ(terminal_command("/a/b/", bin.lookup())->working_directory, "/a/b");
}

TEST(TerminalCommand, nothing_installed_is_nothing_to_run)
{
    FakeBin bin({});
    EXPECT_FALSE(terminal_command("/tmp", bin.lookup()).has_value());
}

TEST(SystemTerminalLauncher, starts_the_terminal_in_the_folder_without_a_shell)
{
    TempDir bin;
    TempDir work;
    auto folder = work / "it's a \"folder\" $(touch pwned); x";
    std::filesystem::create_directory(folder);
    auto record = work.path() / "record";
    write_file(bin / "xterm", "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + record.string() + "'\n");
    std::filesystem::permissions(bin / "xterm", std::filesystem::perms::owner_all);

    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", bin.path().c_str(), 1);
    SystemTerminalLauncher().open_terminal_at(folder.string());
    ::setenv("PATH", old_path.c_str(), 1);

    EXPECT_EQ(wait_for_file(record), folder.string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(work / "pwned"));
}

TEST(SpawnDetached, reports_what_cannot_start)
{
    EXPECT_FALSE(spawn_detached({ { "brindlewick-no-such-program" }, "/" }));
    EXPECT_FALSE(spawn_detached({ { "true" }, "/no/such/folder" }));
    EXPECT_FALSE(spawn_detached({ { std::string("tr\0ue", 5) }, "/" }));
    EXPECT_FALSE(spawn_detached({ {}, "/" }));
    EXPECT_TRUE(spawn_detached({ { "true" }, "/" }));
}
