#pragma once

#include "base/user_folders.h"
#include "base/result.h"

#include <cstdint>
#include <optional>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brindlewick {

// One project folder the user opened, and when (seconds since the epoch).
struct RecentEntry {
    std::string path;
    std::int64_t time = 0;

    bool operator==(const RecentEntry&) const = default;
};

// The recent list keeps this many folders, most recent first.
inline constexpr std::size_t kMaxRecentEntries = 50;

// The file holds 50 short entries; a larger one is not read.
inline constexpr std::size_t kMaxRecentBytes = 1024 * 1024;
// Entries of the file past this many are not even parsed.
inline constexpr std::size_t kMaxRecentFileEntries = 4 * kMaxRecentEntries;

// The file's text to a list: an array of {"path": string, "time": integer}
// objects. An entry of another form is left out and the others kept; a text
// that is not JSON, or not an array, is an empty list: the file is the
// program's own memory and is rebuilt on the next open.
std::vector<RecentEntry> parse_recent(std::string_view text);

std::string serialize_recent(const std::vector<RecentEntry>&);

// The list after opening `path` at `time`: the path comes first, any older
// entry for it goes, and the list is cut to kMaxRecentEntries.
std::vector<RecentEntry> with_opened(std::vector<RecentEntry>, const std::string& path, std::int64_t time);

// $XDG_STATE_HOME/brindlewick/recent.json. Fails only without a home folder.
Result<std::filesystem::path> recent_path(const UserFolders&);

// Never fails: a missing or unreadable file is the empty list, and one that
// is not a regular file or is over kMaxRecentBytes is skipped with a line on
// standard error.
std::vector<RecentEntry> read_recent(const UserFolders&);

// Puts `path` first in the list and replaces the file atomically (a
// temporary file beside it, flushed to disk, then renamed over it), so that a
// failed write leaves the earlier list whole; a damaged earlier file is kept
// beside as recent.json.damaged (see StateFile). An error says why it failed.
Result<std::monostate> record_recent(const UserFolders&, const std::string& path, std::int64_t time);

// Takes back the opening of `path` at `time` (a program that failed after it
// had started): its entry goes, or goes back to `before`, the time it was
// opened earlier. An entry of a later opening is left alone.
Result<std::monostate> undo_recent(const UserFolders&, const std::string& path, std::int64_t time, std::optional<std::int64_t> before);

}
