/*
 * Splits bash's history into commands; the first time line switches to timed reading, where an
 * entry stays open until the next time line.
 */
#include "history/bash_history.h"

namespace brindlewick {

void BashHistory::read_line(std::string_view line, std::vector<HistoryLine>& out)
{
    if (line.size() > 1 && line[0] == '#') {
        if (auto time = parse_history_time(line.substr(1))) {
            close_open(out);
            m_time = time;
            m_timed = true;
            return;
        }
    }
    // After "#1700000000", the line "for f in *; do" uses up the time, so "done" finds none and
    // joins it.
    if (m_open && m_timed && !m_time) {
        // Past the cap the entry is dropped at its close: it need not grow.
        if (m_open->command.size() <= kMaxHistoryCommandBytes) {
            m_open->command += '\n';
            m_open->command += line;
        }
        return;
    }
    close_open(out);
    m_open = HistoryLine { std::string(line), m_time.value_or(0) };
    m_time.reset();
    if (!m_timed)
        close_open(out);
}

void BashHistory::reset()
{
    HistoryFormat::reset();
    m_timed = false;
    m_time.reset();
}

}
