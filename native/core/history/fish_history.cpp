/*
 * Picks commands and their times out of fish's list; an entry stays open until the next command,
 * so that its time line can still fill it in.
 */
#include "history/fish_history.h"

namespace brindlewick {

std::string unescape_fish(std::string_view text)
{
    std::string command;
    command.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The pair is consumed whole: in \\n the second backslash starts no new escape, which
        // leaves a backslash and the letter n.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == 'n')) {
            command += text[i + 1] == 'n' ? '\n' : '\\';
            ++i;
        } else {
            command += text[i];
        }
    }
    return command;
}

void FishHistory::read_line(std::string_view line, std::vector<HistoryLine>& out)
{
    constexpr std::string_view kCommand = "- cmd: ";
    constexpr std::string_view kWhen = "  when: ";
    if (line.starts_with(kCommand)) {
        close_open(out);
        m_open = HistoryLine { unescape_fish(line.substr(kCommand.size())), 0 };
    } else if (m_open && line.starts_with(kWhen)) {
        if (auto time = parse_history_time(line.substr(kWhen.size())))
            m_open->time = *time;
    }
}

}
