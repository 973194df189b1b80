// A snippet run in a project's terminal lands in the history of the shell
// left open, so that ↑ brings it back: bash, zsh and fish, each run for real
// in a pseudo-terminal, as a terminal runs them.
#include "launch/spawn.h"
#include "launch/terminal.h"
#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace brindlewick;
using namespace brindlewick::testing;

namespace {

using Clock = std::chrono::steady_clock;

// One program on the far side of a pseudo-terminal, with a clean environment
// of its own (`variables`), killed when the object goes.
class PtyProgram {
public:
    PtyProgram(const std::vector<std::string>& argv, const std::filesystem::path& folder, const Variables& variables)
    {
        std::vector<std::string> entries;
        for (const auto& [name, value] : variables)
            entries.push_back(name + "=" + value);
        std::vector<char*> env;
        for (auto& entry : entries)
            env.push_back(entry.data());
        env.push_back(nullptr);
        std::vector<char*> args;
        for (const auto& argument : argv)
            args.push_back(const_cast<char*>(argument.c_str()));
        args.push_back(nullptr);
        m_pid = ::forkpty(&m_fd, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            if (::chdir(folder.c_str()) != 0)
                ::_exit(126);
            ::execve(args[0], args.data(), env.data());
            ::_exit(127);
        }
    }
    ~PtyProgram()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool started() const { return m_pid > 0; }

    // Reads what the program writes until it has been quiet for `quiet`
    // (its prompt drawn, waiting for keys), or until `limit`.
    void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(400), std::chrono::seconds limit = std::chrono::seconds(10))
    {
        auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            pollfd entry { m_fd, POLLIN, 0 };
            if (::poll(&entry, 1, static_cast<int>(quiet.count())) <= 0)
                return;
            char buffer[4096];
            if (::read(m_fd, buffer, sizeof buffer) <= 0)
                return;
        }
    }

    void type(std::string_view keys) { ASSERT_EQ(::write(m_fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

private:
    pid_t m_pid { -1 };
    int m_fd { -1 };
};

std::size_t line_count(const std::filesystem::path& path)
{
    auto text = std::filesystem::exists(path) ? read_file(path) : std::string();
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool wait_for_lines(const std::filesystem::path& path, std::size_t lines)
{
    for (int i = 0; i < 250; ++i) {
        if (line_count(path) >= lines)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}

TEST(ShellRunning, the_snippet_is_in_the_history_of_the_shell_left_open)
{
    struct Case {
        const char* shell;
        // What the user's own start-up files hold: their history settings,
        // and a prompt hook of their own that must keep working.
        const char* rc_file;
        const char* rc;
    };
    const Case kCases[] = {
        { "bash", ".bashrc", "PROMPT_COMMAND='echo hook >> \"$HOME/hooked\"'\n" },
        { "zsh", ".zshrc", "HISTFILE=~/.zsh_history\nSAVEHIST=100\nHISTSIZE=100\nprecmd() { echo hook >> \"$HOME/hooked\"; }\n" },
        { "fish", ".config/fish/config.fish", "function hook --on-event fish_prompt; echo hook >> $HOME/hooked; end\n" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.shell);
        auto shell = find_program_on_path(c.shell);
        if (!shell) {
            std::cerr << c.shell << " is not installed: not tried\n";
            continue;
        }
        TempDir home;
        std::filesystem::create_directories((home / c.rc_file).parent_path());
        write_file(home / c.rc_file, c.rc);
        auto record = home / "record";
        // Quotes, a backslash, a `$` and a second line, in words that sh and
        // fish (which runs it again from its history) read alike: the snippet
        // is data to each shell, never code spliced into other code.
        const std::string snippet = "printf '%s\\n' \"it's \\\\ $HOME\" >> '" + record.string() + "'\ntrue";
        auto argv = shell_running(snippet, environment({ { "SHELL", *shell } }));
        ASSERT_TRUE(argv.has_value());
        PtyProgram program(*argv, home.path(), { { "HOME", home.path().string() }, { "PATH", "/usr/bin:/bin" }, { "TERM", "xterm" }, { "SHELL", *shell } });
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(wait_for_lines(record, 1)) << "the snippet ran";
        program.settle();
        // ↑ brings the snippet back; Enter runs it a second time.
        program.type("\x1b[A");
        program.settle(std::chrono::milliseconds(200));
        program.type("\r");
        EXPECT_TRUE(wait_for_lines(record, 2)) << "↑ and Enter ran the snippet again";
        auto line = "it's \\ " + home.path().string() + "\n";
        EXPECT_EQ(read_file(record), line + line);
        EXPECT_GE(line_count(home / "hooked"), 1u) << "the user's own prompt hook still runs";
        program.type("exit\r");
    }
}
