#pragma once

#include "history/history_format.h"

#include <string>

namespace brindlewick {

// fish's history file, a YAML-like list:
//   - cmd: git log -n 3
//     when: 1700000000
//     paths:
//       - src
// In the command, fish writes a backslash as "\\" and a line break as "\n".
class FishHistory final : public HistoryFormat {
public:
    void read_line(std::string_view line, std::vector<HistoryLine>& out) override;
};

// A command as fish wrote it, its escapes undone.
std::string unescape_fish(std::string_view text);

}
