#pragma once

#include "base/result.h"
#include "base/user_folders.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewick {

// What the user acts on, and how often and how lately: every copy of a
// snippet and every project opened counts as one use of its key
// ("command:git status", "project:/home/me/src/app"). The search ranks what
// is used often and lately first.

struct UsageEntry {
    std::string key;
    std::int64_t count = 0;
    std::int64_t last = 0; // seconds since the epoch

    bool operator==(const UsageEntry&) const = default;
};

// The store keeps at most this many keys; past it, those with the lowest
// frecency go.
inline constexpr std::size_t kMaxUsageEntries = 500;
// A key longer than this is refused, and a file larger than this is read as
// empty: 500 keys of a path each fit many times over.
inline constexpr std::size_t kMaxUsageKeyBytes = 4096;
inline constexpr std::size_t kMaxUsageFileBytes = 1024 * 1024;
// Entries of the file past this many are not even parsed.
inline constexpr std::size_t kMaxUsageFileEntries = 4 * kMaxUsageEntries;
// Counts stop growing here, so that a hand-edited file cannot overflow them.
inline constexpr std::int64_t kMaxUsageCount = 1'000'000;

// The file's text to entries: a JSON array of {"key": string, "count":
// positive integer, "last": integer} objects. An entry of another form is
// left out and the others kept; a text that is not such an array is an
// empty list: the file is the program's own memory, rebuilt by the next use.
std::vector<UsageEntry> parse_usage(std::string_view text);

std::string serialize_usage(const std::vector<UsageEntry>&);

// zoxide's frecency: the count, weighted by how long ago the last use was
// (within the hour 4, the day 2, the week 1/2, else 1/4).
double frecency(const UsageEntry&, std::int64_t now);

// The entries after one use of `key` at `now`: its count goes up by one and
// its time becomes `now`; a new key starts at one. Over kMaxUsageEntries, the
// entries of lowest frecency go (never the one just used).
std::vector<UsageEntry> with_use(std::vector<UsageEntry>, const std::string& key, std::int64_t now);

// The frecency of each entry at `now`, by key.
std::map<std::string, double> usage_scores(const std::vector<UsageEntry>&, std::int64_t now);

// $XDG_STATE_HOME/brindlewick/usage.json. Fails only without a home folder.
Result<std::filesystem::path> usage_path(const UserFolders&);

// Never fails: a missing, unreadable, oversized or damaged file is empty; one
// that is there but skipped is named on standard error with the reason.
std::vector<UsageEntry> read_usage(const UserFolders&);

// Records one use of `key` and replaces the file atomically (see
// replace_file), so that a failed write leaves the earlier file whole; a
// damaged earlier file is kept beside as usage.json.damaged (see StateFile).
// Answers with the entries as written.
Result<std::vector<UsageEntry>> record_use(const UserFolders&, const std::string& key, std::int64_t now);

// Takes back one use of `key` recorded at `since` or later (a program that
// failed after it had started): its count goes down by one, and a key used
// only then goes. Nothing changes when no such use was recorded.
Result<std::monostate> forget_use(const UserFolders&, const std::string& key, std::int64_t since);

// The key under which the page records a use of a project.
std::string project_use_key(const std::string& path);

}
