#pragma once

#include "base/user_folders.h"
#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brindlewick {

// Start at login: a desktop entry in the user's autostart folder,
// $XDG_CONFIG_HOME/autostart/brindlewick.desktop. Its presence is the
// setting; nothing else records it.
Result<std::filesystem::path> autostart_entry_path(const UserFolders&);

// The Exec value for the entry: the bare program name when `program` (this
// process's own file) is the one that `installed` (what PATH finds for the
// program's name) names, else `program`'s absolute path, quoted where the
// desktop entry rules need it, so that a build folder's binary starts too.
std::string autostart_exec(const std::filesystem::path& program, const std::optional<std::filesystem::path>& installed);

// The whole desktop entry, with `exec` as its Exec value.
std::string autostart_entry(std::string_view exec);

// Whether a desktop entry's text says `Hidden=true`, the desktop entry's way
// of saying deleted.
bool entry_is_hidden(std::string_view text);

// The entry is a few lines; a larger file in its place is not read.
inline constexpr std::size_t kMaxAutostartEntryBytes = 64 * 1024;

// Whether the entry is there, as a regular file that a session would start
// (not `Hidden=true`, the desktop entry's way of saying deleted). A file over
// kMaxAutostartEntryBytes or not a regular file is skipped with a line on
// standard error, and counts as no entry.
bool starts_at_login(const UserFolders&);

// Writes the entry (atomically, through a temporary file) or removes it.
// A failure is an error that gives the path and the system's reason.
enum class StartAtLogin { Off, On };
Result<std::monostate> set_start_at_login(const UserFolders&, StartAtLogin, std::string_view exec);

}
