#pragma once

#include "base/files.h"
#include "history/history_source.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace brindlewick {

// atuin's history database (SQLite): the table `history`, one row per
// command run, with its start in nanoseconds. It is opened read-only and
// only when the database or its write-ahead log changed; then only the rows
// newer than the newest one read so far are asked for. atuin may hold a
// lock while it writes: the read is then tried again on the next refresh.
class AtuinHistory final : public HistorySource {
public:
    explicit AtuinHistory(std::filesystem::path path);

    bool refresh() override;
    void append_lines(std::vector<const HistoryLine*>& out) const override;

    const std::filesystem::path& path() const { return m_path; }

private:
    struct Stamp {
        std::optional<FileIdentity> database;
        std::optional<FileIdentity> log;
        bool operator==(const Stamp&) const = default;
    };

    std::filesystem::path m_path;
    std::optional<Stamp> m_stamp;
    std::vector<HistoryLine> m_lines;
    std::int64_t m_newest_ns = 0;
};

}
