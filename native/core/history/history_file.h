#pragma once

#include "base/files.h"
#include "history/history_format.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brindlewick {

// One shell's history file, read as it grows. Shells append to their file
// and now and then rewrite it whole (trimmed to their size, through a new
// file renamed over it). A refresh looks at the file first: unchanged, it
// reads nothing; grown in place, it reads only what was appended; anything
// else, it reads the file again from the start. Of a file past
// kMaxHistoryReadBytes only the last part is read, and of its entries only
// the newest kMaxHistoryEntries are kept.
class HistoryFile final : public HistorySource {
public:
    HistoryFile(std::filesystem::path path, Shell shell);

    bool refresh() override;
    void append_lines(std::vector<const HistoryLine*>& out) const override;

    const std::filesystem::path& path() const { return m_path; }
    Shell shell() const { return m_shell; }
    // How many bytes the reads of this file took so far.
    std::uint64_t bytes_read() const { return m_bytes_read; }

private:
    void forget();
    void keep(std::vector<HistoryLine>& found);

    std::filesystem::path m_path;
    Shell m_shell;
    std::unique_ptr<HistoryFormat> m_format;
    std::optional<FileIdentity> m_identity;
    // The end of the last whole line read: the next read starts here.
    std::uint64_t m_consumed = 0;
    // The last bytes before m_consumed, to tell a file that grew from one
    // rewritten in place.
    std::string m_seam;
    std::vector<HistoryLine> m_lines;
    // The open entry when it holds no secret, kept apart from m_lines since
    // the next part of the file may still change it.
    std::optional<HistoryLine> m_open;
    std::uint64_t m_bytes_read = 0;
};

}
