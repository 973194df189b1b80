#pragma once

#include "history/history_format.h"

namespace brindlewick {

// bash's history file: one command per line. With HISTTIMEFORMAT set, bash
// writes a line "#1700000000" (the time in seconds) before each command;
// in such a file a line without its own time line goes on the command
// before it, since only a multi-line command saved with `lithist` writes one.
class BashHistory final : public HistoryFormat {
public:
    void read_line(std::string_view line, std::vector<HistoryLine>& out) override;
    void reset() override;

private:
    bool m_timed = false;
    // The time of the line just read, which belongs to the next command.
    std::optional<std::int64_t> m_time;
};

}
