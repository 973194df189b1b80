#include "history/zsh_history.h"

namespace brindlewick {

namespace {

constexpr char kMeta = '\x83';

// The command of an entry's first line and its start, taking the extended
// form ": START:ELAPSED;COMMAND" apart.
HistoryLine first_line(std::string_view line)
{
    if (line.starts_with(": ")) {
        auto colon = line.find(':', 2);
        auto semicolon = line.find(';', 2);
        if (colon != std::string_view::npos && semicolon != std::string_view::npos && colon < semicolon) {
            auto start = parse_history_time(line.substr(2, colon - 2));
            auto elapsed = parse_history_time(line.substr(colon + 1, semicolon - colon - 1));
            if (start && elapsed)
                return { std::string(line.substr(semicolon + 1)), *start };
        }
    }
    return { std::string(line), 0 };
}

}

std::string unmetafy(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == kMeta && i + 1 < bytes.size())
            text += static_cast<char>(bytes[++i] ^ 32);
        else
            text += bytes[i];
    }
    return text;
}

void ZshHistory::read_line(std::string_view raw, std::vector<HistoryLine>& out)
{
    // zsh itself takes any line that ends in a backslash as continued, and
    // keeps the line break in place of the backslash.
    bool continues = raw.ends_with('\\');
    if (continues)
        raw.remove_suffix(1);
    std::string unmetafied;
    std::string_view line = raw;
    if (raw.find(kMeta) != std::string_view::npos) {
        unmetafied = unmetafy(raw);
        line = unmetafied;
    }
    if (m_open) {
        if (m_open->command.size() <= kMaxHistoryCommandBytes) {
            m_open->command += '\n';
            m_open->command += line;
        }
    } else {
        m_open = first_line(line);
    }
    if (!continues)
        close_open(out);
}

}
