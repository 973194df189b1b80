#pragma once

#include "history/history_format.h"

#include <string>

namespace brindlewick {

// zsh's history file. With EXTENDED_HISTORY a command is written as
// ": 1700000000:0;command" (its start and how long it ran), else as it is.
// A line ending in a backslash goes on in the next line, for a command of
// several lines. Bytes zsh treats specially are "metafied": written as
// 0x83 followed by the byte XOR 32.
class ZshHistory final : public HistoryFormat {
public:
    void read_line(std::string_view line, std::vector<HistoryLine>& out) override;
};

// `bytes` with zsh's metafied bytes put back.
std::string unmetafy(std::string_view bytes);

}
