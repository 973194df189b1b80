#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brindlewick {

// The commands the user typed, as the shells keep them: one source per
// history file or database.

// At most this many entries are kept of each source, and offered in all:
// the newest ones.
inline constexpr std::size_t kMaxHistoryEntries = 100'000;
// A longer entry (a pasted file, a runaway here-document) is no command to
// run again and is left out.
inline constexpr std::size_t kMaxHistoryCommandBytes = 16 * 1024;
// Of a larger history file only its last part is read: 100,000 entries
// take a fraction of this.
inline constexpr std::size_t kMaxHistoryReadBytes = 32 * 1024 * 1024;

// One use of a command.
struct HistoryLine {
    std::string command;
    // Seconds since the epoch; 0 when the shell did not keep the time.
    std::int64_t time = 0;

    bool operator==(const HistoryLine&) const = default;
};

// A history that can be read again cheaply: only what was added since the
// last read is read.
class HistorySource {
public:
    virtual ~HistorySource() = default;

    // Reads what changed since the last call. True when lines() changed.
    virtual bool refresh() = 0;
    // Every use read so far, oldest first, the secrets left out.
    virtual void append_lines(std::vector<const HistoryLine*>& out) const = 0;
};

}
