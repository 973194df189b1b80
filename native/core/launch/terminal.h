#pragma once

#include "base/result.h"
#include "base/user_folders.h"
#include "config/user_config.h"
#include "launch/spawn.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewick {

// The terminals that may open a folder, in the order they are tried, when
// the user's config names none: xdg-terminal-exec, $TERMINAL,
// x-terminal-emulator, then the known terminals on PATH. A terminal known to
// need a Wayland session (foot) is left out when there is none
// ($WAYLAND_DISPLAY unset); X11 terminals are kept everywhere, since Wayland
// desktops run them through XWayland. Each runs `run` in place of the user's
// shell when it is not empty. `folder` must be absolute.
std::vector<ProgramStart> terminal_candidates(const std::string& folder, const ProgramLookup&, const EnvironmentLookup&,
    const std::vector<std::string>& run = {});

// `terminal` (a full argument vector, such as the user's configured one)
// made to run `program` inside it: the terminal's own way of taking a
// command when it is a known one ("--" for gnome-terminal and kgx, nothing
// for xdg-terminal-exec), else "-e".
std::vector<std::string> terminal_running(std::vector<std::string> terminal, const std::vector<std::string>& program);

// The user's configured terminal for `folder`, running `program` (none: the
// user's shell): the template expanded (see expand_template), where the
// first element that is exactly "{command}" becomes the program's arguments.
// Without "{command}", the terminal takes the program its own way
// (terminal_running).
std::vector<std::string> configured_terminal(const ProgramTemplate&, const std::string& folder, const std::vector<std::string>& program);

// A snippet longer than this is refused, well within the longest argument
// the system takes (128 KiB).
inline constexpr std::size_t kMaxSnippetRunBytes = 64 * 1024;

// The program that runs `snippet` in the user's shell ($SHELL, when it is a
// full path) and then leaves that shell open for more:
//   $SHELL -c 'eval "$1"; exec "$0"' $SHELL SNIPPET
// The snippet is an argument of its own, never part of another command
// line, so it runs exactly as written. A shell that does not speak the POSIX
// language (fish, nu, ...) gets the snippet run by /bin/sh and is then
// started itself. bash, zsh and fish are started with a few lines of their
// own language that put the snippet into their history (↑ brings it back),
// reading it from a variable, not running it again. An empty snippet, one
// that holds a NUL character, or one over kMaxSnippetRunBytes is an error
// that says so.
Result<std::vector<std::string>> shell_running(const std::string& snippet, const EnvironmentLookup&);

}
