#pragma once

#include "base/result.h"
#include "base/user_folders.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewick {

// The projects the user pinned, by path, in the order they were pinned. They
// show in their own section above Recent.

// At most this many pins are kept; a longer hand-edited file keeps its first.
inline constexpr std::size_t kMaxPins = 200;

// The file is the program's own, but a person or another program may have
// written anything there: larger than this it counts as empty.
inline constexpr std::size_t kMaxPinsFileBytes = 256 * 1024;
// Entries of the file past this many are not even parsed.
inline constexpr std::size_t kMaxPinsFileEntries = 4 * kMaxPins;

// The file's text to a list: a JSON array of paths. An entry that is no
// path (not a string, empty, or with a NUL byte) is left out and the others
// kept; a text that is not such an array is the empty list; a path given
// twice counts once.
std::vector<std::string> parse_pins(std::string_view text);

std::string serialize_pins(const std::vector<std::string>&);

// $XDG_STATE_HOME/brindlewick/pins.json. Fails only without a home folder.
Result<std::filesystem::path> pins_path(const UserFolders&);

// Never fails: a missing, oversized, unreadable or damaged file is the empty
// list; one that is not a regular file or is over kMaxPinsFileBytes is
// skipped with a line on standard error.
std::vector<std::string> read_pins(const UserFolders&);

// Pins `path` (last in the list) or unpins it, and replaces the file
// atomically, so that a failed write leaves the earlier list whole; a
// damaged earlier file is kept beside as pins.json.damaged (see StateFile).
// Answers the list as it now is.
Result<std::vector<std::string>> set_pinned(const UserFolders&, const std::string& path, bool pinned);

}
