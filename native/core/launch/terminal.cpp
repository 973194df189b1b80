#include "launch/terminal.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <unistd.h>

namespace brindlewick {

namespace {

// The display server a terminal needs to show its window.
enum class Needs {
    Any,
    Wayland,
};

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
    Needs needs { Needs::Any };
};

constexpr std::array kKnownTerminals {
    KnownTerminal { "gnome-terminal", "--working-directory=", "--" },
    KnownTerminal { "kgx", "--working-directory=", "--" },
    KnownTerminal { "konsole", "--workdir", "-e" },
    KnownTerminal { "xfce4-terminal", "--working-directory=", "-x" },
    KnownTerminal { "mate-terminal", "--working-directory=", "-x" },
    KnownTerminal { "tilix", "--working-directory=", "-e" },
    KnownTerminal { "terminator", "--working-directory=", "-x" },
    KnownTerminal { "lxterminal", "--working-directory=", "-e" },
    KnownTerminal { "alacritty", "--working-directory", "-e" },
    KnownTerminal { "kitty", "--directory", "" },
    KnownTerminal { "foot", "--working-directory=", "", {}, Needs::Wayland },
    KnownTerminal { "footclient", "--working-directory=", "", {}, Needs::Wayland },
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

ProgramStart command_for(std::string program, const KnownTerminal* known, const std::string& folder)
{
    ProgramStart command { { std::move(program) }, folder };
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

// The list being built: each program once, and only those that can show a
// window in this session.
class Candidates {
public:
    Candidates(const std::string& folder, bool wayland)
        : m_folder(folder)
        , m_wayland(wayland)
    {
    }

    void add(const std::string& program, const KnownTerminal* known)
    {
        if (known && known->needs == Needs::Wayland && !m_wayland)
            return;
        // x-terminal-emulator linked to konsole, and konsole itself, are one
        // terminal: a second try of it would fail the same way.
        for (const auto& command : m_list) {
            if (command.argv.front() == program)
                return;
        }
        if (known && std::find(m_known.begin(), m_known.end(), known) != m_known.end())
            return;
        m_known.push_back(known);
        m_list.push_back(command_for(program, known, m_folder));
    }
    void add(ProgramStart command) { m_list.push_back(std::move(command)); }

    std::vector<ProgramStart> take() { return std::move(m_list); }

private:
    const std::string& m_folder;
    bool m_wayland;
    std::vector<ProgramStart> m_list;
    std::vector<const KnownTerminal*> m_known;
};

}

std::vector<std::string> terminal_running(std::vector<std::string> terminal, const std::vector<std::string>& program)
{
    if (program.empty())
        return terminal;
    std::string name = terminal.empty() ? std::string() : program_name(terminal.front());
    const KnownTerminal* known = find_known(name);
    std::string_view run = kUnknownTerminalRun;
    if (known)
        run = known->run;
    else if (name == "xdg-terminal-exec")
        run = "";
    if (!run.empty())
        terminal.emplace_back(run);
    terminal.insert(terminal.end(), program.begin(), program.end());
    return terminal;
}

std::vector<std::string> configured_terminal(const ProgramTemplate& terminal, const std::string& folder, const std::vector<std::string>& program)
{
    if (std::find(terminal.begin(), terminal.end(), kCommandPlaceholder) == terminal.end())
        return terminal_running(expand_template(terminal, { folder }), program);
    return expand_template(terminal, { folder, program });
}

namespace {

// The variable that carries the snippet into the shell left open, which
// puts it into its history and unsets it.
#define BRINDLEWICK_RUN_VARIABLE "BRINDLEWICK_RUN"

// bash reads its history file after its start-up files, so an entry added
// there would come before the file's and ↑ would not find it; the first
// prompt comes after both, and PROMPT_COMMAND runs before it. The hook
// takes itself out again at once.
constexpr const char* kBashStart = R"(exec 3<&-
if [ -f ~/.bashrc ]; then . ~/.bashrc; fi
__brindlewick_history() {
    PROMPT_COMMAND=("${PROMPT_COMMAND[@]:1}")
    history -s -- "$)" BRINDLEWICK_RUN_VARIABLE R"("
    unset -v )" BRINDLEWICK_RUN_VARIABLE R"(
    unset -f __brindlewick_history
}
PROMPT_COMMAND=(__brindlewick_history "${PROMPT_COMMAND[@]}")
)";

// zsh has no option that names a start-up file, but it reads each from
// $ZDOTDIR: a folder made for this start holds a .zshenv that puts the
// user's ZDOTDIR back (so that their own files are read as ever), removes
// the folder, and adds the same one-time hook before the first prompt.
constexpr const char* kZshStart = R"(if [[ -n ${__brindlewick_zdotdir+x} ]]; then ZDOTDIR=$__brindlewick_zdotdir; else unset ZDOTDIR; fi
command rm -rf -- "$__brindlewick_folder"
unset __brindlewick_zdotdir __brindlewick_folder
if [[ -f ${ZDOTDIR:-$HOME}/.zshenv ]]; then source ${ZDOTDIR:-$HOME}/.zshenv; fi
__brindlewick_history() {
    precmd_functions=(${precmd_functions:#__brindlewick_history})
    print -rs -- "$)" BRINDLEWICK_RUN_VARIABLE R"("
    unset )" BRINDLEWICK_RUN_VARIABLE R"(
    unfunction __brindlewick_history
}
precmd_functions=(__brindlewick_history $precmd_functions)
)";

// fish 3.6 has no command that adds a history entry, so the entry is
// appended to the session's history file in fish's own form (`\\` and `\n`
// escaped) and merged in; this runs after the user's config, which may
// name another history session or none ($fish_history empty: private).
constexpr const char* kFishStart = R"(set -l __brindlewick_command $)" BRINDLEWICK_RUN_VARIABLE R"(
set -e )" BRINDLEWICK_RUN_VARIABLE R"(
set -q fish_history; or set -l fish_history fish
if test -n "$fish_history"
    set -l __brindlewick_data ~/.local/share
    if set -q XDG_DATA_HOME[1]; and string match -q '/*' -- $XDG_DATA_HOME
        set __brindlewick_data $XDG_DATA_HOME
    end
    mkdir -p $__brindlewick_data/fish
    printf '- cmd: %s\n  when: %s\n' (string join -- '\n' (string replace -a -- '\\' '\\\\' (string split -- \n $__brindlewick_command))) (date +%s) >>$__brindlewick_data/fish/{$fish_history}_history
    builtin history merge
end
)";

// The scripts that run the snippet ($1) and then start the shell ($0),
// telling it the start-up code in $2 its own way. The snippet stays an
// argument of its own throughout, only ever expanded inside quotes.
constexpr const char* kPlainScript = "eval \"$1\"; exec \"$0\"";
// bash reads its start-up code from a here-document, which the text of $2
// goes into as it is (its value is not read as shell code again).
constexpr const char* kBashScript = "eval \"$1\"\n"
                                    "exec 3<<BRINDLEWICK_START\n$2\nBRINDLEWICK_START\n" BRINDLEWICK_RUN_VARIABLE "=$1 exec \"$0\" --rcfile /dev/fd/3 -i";
constexpr const char* kZshScript = "__brindlewick_run=$1; eval \"$1\"; "
                                   "if __brindlewick_folder=$(mktemp -d) && print -r -- \"$2\" >\"$__brindlewick_folder/.zshenv\"; then "
                                   "if [[ -n ${ZDOTDIR+x} ]]; then export __brindlewick_zdotdir=$ZDOTDIR; fi; "
                                   "export __brindlewick_folder ZDOTDIR=$__brindlewick_folder " BRINDLEWICK_RUN_VARIABLE "=$__brindlewick_run; fi; "
                                   "unset __brindlewick_run; exec \"$0\"";
constexpr const char* kFishScript = "eval \"$1\"; " BRINDLEWICK_RUN_VARIABLE "=$1 exec \"$0\" -C \"$2\"";

#undef BRINDLEWICK_RUN_VARIABLE

}

Result<std::vector<std::string>> shell_running(const std::string& snippet, const EnvironmentLookup& environment)
{
    if (snippet.find_first_not_of(" \t\r\n") == std::string::npos)
        return Error { "the command to run is empty" };
    if (snippet.find('\0') != std::string::npos)
        return Error { "the command to run holds a NUL character" };
    if (snippet.size() > kMaxSnippetRunBytes)
        return Error { "the command to run is longer than " + std::to_string(kMaxSnippetRunBytes) + " bytes" };

    // The shells whose `-c` takes a script and then $0, $1, ... as sh does.
    constexpr std::string_view kPosixShells[] = { "sh", "bash", "zsh", "dash", "ksh", "ksh93", "mksh", "oksh", "loksh", "yash", "ash", "posh" };
    constexpr const char* kFallbackShell = "/bin/sh";
    std::string shell = kFallbackShell;
    if (auto user = environment("SHELL"); user && user->starts_with('/'))
        shell = *user;
    auto name = program_name(shell);
    // bash, zsh and fish also get the snippet into the history of the shell
    // left open, so that ↑ brings it back.
    if (name == "bash")
        return std::vector<std::string> { shell, "-c", kBashScript, shell, snippet, kBashStart };
    if (name == "zsh")
        return std::vector<std::string> { shell, "-c", kZshScript, shell, snippet, kZshStart };
    if (name == "fish")
        return std::vector<std::string> { kFallbackShell, "-c", kFishScript, shell, snippet, kFishStart };
    bool posix = std::find(std::begin(kPosixShells), std::end(kPosixShells), name) != std::end(kPosixShells);
    return std::vector<std::string> { posix ? shell : kFallbackShell, "-c", kPlainScript, shell, snippet };
}

std::vector<ProgramStart> terminal_candidates(const std::string& folder, const ProgramLookup& lookup, const EnvironmentLookup& environment,
    const std::vector<std::string>& run)
{
    auto wayland_display = environment("WAYLAND_DISPLAY");
    Candidates candidates(folder, wayland_display && !wayland_display->empty());

    if (lookup("xdg-terminal-exec"))
        candidates.add(ProgramStart { { "xdg-terminal-exec", "--dir=" + folder }, folder });
    // $TERMINAL may name a program on PATH or give its full path.
    if (auto preferred = environment("TERMINAL"); preferred && !preferred->empty()) {
        bool found = preferred->find('/') != std::string::npos ? ::access(preferred->c_str(), X_OK) == 0 : lookup(*preferred).has_value();
        if (found)
            candidates.add(*preferred, find_known(program_name(*preferred)));
    }
    // What x-terminal-emulator is shows only behind Debian's chain of links.
    if (auto alternative = lookup("x-terminal-emulator")) {
        std::error_code error;
        std::filesystem::path target = std::filesystem::canonical(*alternative, error);
        candidates.add("x-terminal-emulator", error ? nullptr : find_known(target.filename().string()));
    }
    for (const auto& terminal : kKnownTerminals) {
        if (lookup(std::string(terminal.name)))
            candidates.add(std::string(terminal.name), &terminal);
    }

    auto list = candidates.take();
    for (auto& command : list)
        command.argv = terminal_running(std::move(command.argv), run);
    return list;
}

}
