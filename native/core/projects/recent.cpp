/*
 * Keeps the recently opened folders in one JSON state file, latest first. Opening a folder and
 * taking that opening back both read the whole file, change the list in memory and write the whole
 * list again. Every read goes through the same parser, so malformed and repeated entries are gone
 * from the next text written.
 */
#include "projects/recent.h"

#include "base/state_file.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace brindlewick {

namespace {

using Json = nlohmann::json;

const StateFileRules kRecentRules {
    .file = kRecentFile,
    .max_bytes = kMaxRecentBytes,
    .max_entries = kMaxRecentFileEntries,
};

std::optional<RecentEntry> recent_entry(const Json& item)
{
    if (!item.is_object())
        return std::nullopt;
    auto path = item.find("path");
    auto time = item.find("time");
    // The types are checked before the values are taken, since `get_ref` throws on a mismatch. A
    // time such as 12.5 or "12" fails the integer test and drops the entry.
    if (path == item.end() || !path->is_string() || time == item.end() || !time->is_number_integer())
        return std::nullopt;
    const auto& text = path->get_ref<const std::string&>();
    if (text.empty() || text.find('\0') != std::string::npos)
        return std::nullopt;
    return RecentEntry { text, time->get<std::int64_t>() };
}

StateEntries<RecentEntry> parse_recent_entries(std::string_view text)
{
    auto parsed = parse_state_entries<RecentEntry>(text, kMaxRecentFileEntries, recent_entry);
    // A hand-edited file may repeat a path or run long; the first mention wins.
    std::vector<RecentEntry> unique;
    for (auto& entry : parsed.entries) {
        if (unique.size() == kMaxRecentEntries)
            break;
        if (std::none_of(unique.begin(), unique.end(), [&](const RecentEntry& kept) { return kept.path == entry.path; }))
            unique.push_back(std::move(entry));
    }
    // Only the entries are replaced: `damaged` stays as the parser set it, for `record_recent` to
    // act on.
    parsed.entries = std::move(unique);
    return parsed;
}

}

std::vector<RecentEntry> parse_recent(std::string_view text)
{
    return parse_recent_entries(text).entries;
}

std::string serialize_recent(const std::vector<RecentEntry>& entries)
{
    Json json = Json::array();
    for (const auto& entry : entries)
        json.push_back({ { "path", entry.path }, { "time", entry.time } });
    // With its default handler `dump` throws on bytes that are not UTF-8, which a folder's path
    // may hold; here they are replaced.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::vector<RecentEntry> with_opened(std::vector<RecentEntry> entries, const std::string& path, std::int64_t time)
{
    // Erasing first keeps a full list from losing an entry when a listed path is reopened: 50
    // become 49, then 50 again. A new path makes 51, and the oldest place is cut.
    std::erase_if(entries, [&](const RecentEntry& entry) { return entry.path == path; });
    entries.insert(entries.begin(), RecentEntry { path, time });
    if (entries.size() > kMaxRecentEntries)
        entries.resize(kMaxRecentEntries);
    return entries;
}

Result<std::filesystem::path> recent_path(const UserFolders& app)
{
    return written_file_path(app, kRecentFile);
}

std::vector<RecentEntry> read_recent(const UserFolders& app)
{
    auto file = StateFile(app, kRecentRules).read();
    return file ? parse_recent(file.bytes) : std::vector<RecentEntry> {};
}


Result<std::monostate> record_recent(const UserFolders& app, const std::string& opened, std::int64_t time)
{
    StateFile store(app, kRecentRules);
    if (auto found = store.path(); !found)
        return found.error();
    auto file = store.read();
    auto read = parse_recent_entries(file.bytes);
    return store.write(serialize_recent(with_opened(std::move(read.entries), opened, time)), read.damaged ? &file.bytes : nullptr);
}

Result<std::monostate> undo_recent(const UserFolders& app, const std::string& opened, std::int64_t time, std::optional<std::int64_t> before)
{
    StateFile store(app, kRecentRules);
    if (auto found = store.path(); !found)
        return found.error();
    auto file = store.read();
    std::vector<RecentEntry> entries = parse_recent_entries(file.bytes).entries;
    auto found = std::find_if(entries.begin(), entries.end(), [&](const RecentEntry& entry) { return entry.path == opened; });
    // The time tells which opening this is: if the path was opened at 100 and again at 200,
    // undoing 100 finds 200 and writes nothing.
    if (found == entries.end() || found->time != time)
        return std::monostate {};
    entries.erase(found);
    if (before) {
        // Back to its place among the others, which are latest first.
        auto place = std::find_if(entries.begin(), entries.end(), [&](const RecentEntry& entry) { return entry.time < *before; });
        // With times 90, 70 and 50 left, a `before` of 70 goes between 70 and 50; one older than
        // all goes last.
        entries.insert(place, RecentEntry { opened, *before });
    }
    return store.write(serialize_recent(entries));
}

}
