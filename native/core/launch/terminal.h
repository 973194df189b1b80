#pragma once

#include "base/user_folders.h"
#include "launch/spawn.h"

#include <string>
#include <vector>

namespace brindlewick {

// The terminals that may open a folder, in the order they are tried, when
// the user's config names none: xdg-terminal-exec, $TERMINAL,
// x-terminal-emulator, then the known terminals on PATH. A terminal known to
// need a Wayland session (foot) is left out when there is none
// ($WAYLAND_DISPLAY unset); X11 terminals are kept everywhere, since Wayland
// desktops run them through XWayland. Each runs `run` in place of the user's
// shell when it is not empty. `folder` must be absolute.
std::vector<LaunchCommand> terminal_candidates(const std::string& folder, const ProgramLookup&, const EnvironmentLookup&,
    const std::vector<std::string>& run = {});

// `terminal` (a full argument vector, such as the user's configured one)
// made to run `program` inside it: the terminal's own way of taking a
// command when it is a known one ("--" for gnome-terminal and kgx, nothing
// for xdg-terminal-exec), else "-e".
std::vector<std::string> terminal_running(std::vector<std::string> terminal, const std::vector<std::string>& program);

}
