#include "history/history_file.h"

#include "history/secret_patterns.h"

#include <algorithm>

namespace brindlewick {

namespace {

// How much of what was read last is compared with the file on the next read.
constexpr std::size_t kSeamBytes = 64;

}

HistoryFile::HistoryFile(std::filesystem::path path, Shell shell)
    : m_path(std::move(path))
    , m_shell(shell)
    , m_format(make_history_format(shell))
{
}

void HistoryFile::forget()
{
    m_format->reset();
    m_lines.clear();
    m_open.reset();
    m_consumed = 0;
    m_seam.clear();
    m_identity.reset();
}

void HistoryFile::keep(std::vector<HistoryLine>& found)
{
    for (HistoryLine& line : found) {
        if (secret_in(line.command).empty())
            m_lines.push_back(std::move(line));
    }
    found.clear();
    // Trimmed in steps, so that a file growing a line at a time does not
    // move all the others each time.
    if (m_lines.size() > kMaxHistoryEntries + kMaxHistoryEntries / 4)
        m_lines.erase(m_lines.begin(), m_lines.end() - static_cast<std::ptrdiff_t>(kMaxHistoryEntries));
}

bool HistoryFile::refresh()
{
    auto identity = regular_file_identity(m_path);
    if (identity == m_identity)
        return false;
    bool had_lines = !m_lines.empty() || m_open;
    if (!identity) {
        forget();
        return had_lines;
    }
    bool same_file = m_identity && identity->device == m_identity->device && identity->inode == m_identity->inode;
    bool grown = same_file && identity->size >= m_consumed;
    // The bytes just before the end of the last read are read again: a file
    // rewritten in place (bash without a rename) differs there, and is then
    // read from its start.
    std::uint64_t from = grown ? m_consumed - m_seam.size() : 0;
    auto tail = read_file_tail(m_path, from, kMaxHistoryReadBytes);
    if (!tail.content) {
        // Unreadable now (a permission changed, a race with a rename): what
        // was read stays, and the next refresh tries again.
        return false;
    }
    std::string_view bytes = tail.content.bytes;
    if (grown && (tail.start != from || !bytes.starts_with(m_seam))) {
        forget();
        tail = read_file_tail(m_path, 0, kMaxHistoryReadBytes);
        if (!tail.content)
            return had_lines;
        bytes = tail.content.bytes;
        from = 0;
    } else if (grown) {
        bytes.remove_prefix(m_seam.size());
        tail.start += m_seam.size();
        from = tail.start;
    } else {
        forget();
    }
    m_bytes_read += tail.content.bytes.size();

    std::size_t skip = 0;
    if (tail.start > from) {
        // Only the last part of a large file: its first line is cut.
        auto first_break = bytes.find('\n');
        skip = first_break == std::string_view::npos ? bytes.size() : first_break + 1;
    }
    // Only whole lines: a line still being written is read with the rest of
    // it next time.
    auto last_break = bytes.rfind('\n');
    std::size_t end = last_break == std::string_view::npos || last_break < skip ? skip : last_break + 1;

    std::vector<HistoryLine> found;
    for (std::size_t at = skip; at < end;) {
        auto line_end = bytes.find('\n', at);
        m_format->read_line(bytes.substr(at, line_end - at), found);
        at = line_end + 1;
        if (found.size() >= 4096)
            keep(found);
    }
    keep(found);
    const auto& open = m_format->open_entry();
    if (open && !open->command.empty() && open->command.size() <= kMaxHistoryCommandBytes && secret_in(open->command).empty())
        m_open = open;
    else
        m_open.reset();

    m_consumed = tail.start + end;
    m_seam.append(bytes.substr(0, end));
    if (m_seam.size() > kSeamBytes)
        m_seam.erase(0, m_seam.size() - kSeamBytes);
    m_identity = tail.identity;
    return had_lines || !m_lines.empty() || m_open;
}

void HistoryFile::append_lines(std::vector<const HistoryLine*>& out) const
{
    std::size_t count = m_lines.size() + (m_open ? 1 : 0);
    std::size_t skip = count > kMaxHistoryEntries ? count - kMaxHistoryEntries : 0;
    for (std::size_t i = skip; i < m_lines.size(); ++i)
        out.push_back(&m_lines[i]);
    if (m_open)
        out.push_back(&*m_open);
}

}
