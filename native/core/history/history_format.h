#pragma once

#include "history/history_source.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace brindlewick {

// One shell's history file format, read line by line. An entry may spread
// over several lines, and a file is read in parts as it grows, so the
// entry not yet known to be complete stays open between calls: the next
// part may still add to it.
class HistoryFormat {
public:
    virtual ~HistoryFormat() = default;

    // One line, without its line break. Entries found complete go to `out`.
    virtual void read_line(std::string_view line, std::vector<HistoryLine>& out) = 0;

    // The entry read last, when the next lines may still add to it.
    const std::optional<HistoryLine>& open_entry() const { return m_open; }

    // Forgets everything read, for a file read again from its start.
    virtual void reset() { m_open.reset(); }

protected:
    // Moves the open entry, if any, to `out`, unless it is too long to keep.
    void close_open(std::vector<HistoryLine>& out)
    {
        if (m_open && m_open->command.size() <= kMaxHistoryCommandBytes && !m_open->command.empty())
            out.push_back(std::move(*m_open));
        m_open.reset();
    }

    std::optional<HistoryLine> m_open;
};

enum class Shell {
    Bash,
    Zsh,
    Fish,
};

std::unique_ptr<HistoryFormat> make_history_format(Shell);

// A time as the history files write it, whole seconds in decimal digits and
// nothing else; nullopt for anything else.
std::optional<std::int64_t> parse_history_time(std::string_view digits);

}
