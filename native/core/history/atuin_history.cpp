/*
 * Keeps atuin's commands in a list ordered oldest first. A refresh compares the stamps of the
 * database and its log with the stored ones, queries the rows past the newest timestamp held, and
 * filters them before they join the list. A read that fails returns before any of this state
 * changes, so the next refresh repeats it. The pointers that append_lines hands out point into the
 * list and hold only until a refresh changes it.
 */
#include "history/atuin_history.h"

#include "history/secret_patterns.h"

#include <algorithm>
#include <memory>
#include <sqlite3.h>

namespace brindlewick {

namespace {

struct DatabaseCloser {
    void operator()(sqlite3* database) const { sqlite3_close_v2(database); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// How long a read waits for atuin to finish a write before it gives up
// until the next refresh.
constexpr int kBusyWaitMs = 100;

Statement prepare(sqlite3* database, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) != SQLITE_OK)
        return nullptr;
    return Statement(statement);
}

}

AtuinHistory::AtuinHistory(std::filesystem::path path)
    : m_path(std::move(path))
{
}

bool AtuinHistory::refresh()
{
    std::filesystem::path log = m_path;
    log += "-wal";
    // Taken before the database is opened, so that a change made during the read can still differ
    // from the stored stamp at the next refresh.
    Stamp stamp { regular_file_identity(m_path), regular_file_identity(log) };
    if (stamp == m_stamp)
        return false;
    bool had_lines = !m_lines.empty();
    if (!stamp.database) {
        m_lines.clear();
        m_newest_ns = 0;
        m_stamp = stamp;
        return had_lines;
    }
    // A first read, or a database that was absent or has another inode or device, starts again
    // from timestamp 0 and replaces the list.
    bool replaced = !m_stamp || !m_stamp->database || m_stamp->database->inode != stamp.database->inode || m_stamp->database->device != stamp.database->device;

    sqlite3* opened = nullptr;
    int status = sqlite3_open_v2(m_path.c_str(), &opened, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // Owned before the status is checked, since SQLite can hand back a handle that needs closing
    // even when the open fails.
    Database database(opened);
    if (status != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(database.get(), kBusyWaitMs);
    // Rows that atuin marks deleted stay in the table; older databases have
    // no such column.
    Statement query = prepare(database.get(), "SELECT command, timestamp FROM history WHERE timestamp > ?1 AND deleted_at IS NULL ORDER BY timestamp DESC LIMIT ?2");
    if (!query)
        query = prepare(database.get(), "SELECT command, timestamp FROM history WHERE timestamp > ?1 ORDER BY timestamp DESC LIMIT ?2");
    if (!query)
        return false;
    std::int64_t after = replaced ? 0 : m_newest_ns;
    sqlite3_bind_int64(query.get(), 1, after);
    sqlite3_bind_int64(query.get(), 2, static_cast<sqlite3_int64>(kMaxHistoryEntries));

    std::vector<HistoryLine> rows;
    std::int64_t newest = after;
    for (;;) {
        status = sqlite3_step(query.get());
        if (status != SQLITE_ROW)
            break;
        std::int64_t nanoseconds = sqlite3_column_int64(query.get(), 1);
        // Counted before the filters, so that a row left out below is not fetched again by later
        // refreshes.
        newest = std::max(newest, nanoseconds);
        // Fetched before the length, so that the byte count is that of the UTF-8 text.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query.get(), 0));
        auto length = static_cast<std::size_t>(sqlite3_column_bytes(query.get(), 0));
        if (!text || length == 0 || length > kMaxHistoryCommandBytes)
            continue;
        std::string_view command(text, length);
        if (!secret_in(command).empty())
            continue;
        rows.push_back({ std::string(command), nanoseconds / 1'000'000'000 });
    }
    // Locked or damaged: what was read stays, and the next refresh asks again.
    if (status != SQLITE_DONE)
        return false;

    if (replaced)
        m_lines.clear();
    // The rows come newest first and are appended in reverse: 30, 20 after a held 10 gives 10, 20,
    // 30, so the trim below drops the oldest from the front.
    m_lines.insert(m_lines.end(), std::make_move_iterator(rows.rbegin()), std::make_move_iterator(rows.rend()));
    if (m_lines.size() > kMaxHistoryEntries)
        m_lines.erase(m_lines.begin(), m_lines.end() - static_cast<std::ptrdiff_t>(kMaxHistoryEntries));
    m_newest_ns = newest;
    m_stamp = stamp;
    return replaced ? had_lines || !rows.empty() : !rows.empty();
}

void AtuinHistory::append_lines(std::vector<const HistoryLine*>& out) const
{
    for (const HistoryLine& line : m_lines)
        out.push_back(&line);
}

}
