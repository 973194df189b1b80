#include "projects/recent.h"

#include "base/files.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace brindlewick {

namespace {

using Json = nlohmann::json;

}

std::vector<RecentEntry> parse_recent(std::string_view text)
{
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_array())
        return {};
    std::vector<RecentEntry> entries;
    entries.reserve(std::min(json.size(), kMaxRecentEntries));
    for (const Json& item : json) {
        if (!item.is_object())
            return {};
        auto path = item.find("path");
        auto time = item.find("time");
        if (path == item.end() || !path->is_string() || time == item.end() || !time->is_number_integer())
            return {};
        const auto& text = path->get_ref<const std::string&>();
        if (text.empty() || text.find('\0') != std::string::npos)
            return {};
        entries.push_back({ text, time->get<std::int64_t>() });
    }
    // A hand-edited file may repeat a path or run long; the first mention wins.
    std::vector<RecentEntry> unique;
    for (auto& entry : entries) {
        if (unique.size() == kMaxRecentEntries)
            break;
        if (std::none_of(unique.begin(), unique.end(), [&](const RecentEntry& kept) { return kept.path == entry.path; }))
            unique.push_back(std::move(entry));
    }
    return unique;
}

std::string serialize_recent(const std::vector<RecentEntry>& entries)
{
    Json json = Json::array();
    for (const auto& entry : entries)
        json.push_back({ { "path", entry.path }, { "time", entry.time } });
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::vector<RecentEntry> with_opened(std::vector<RecentEntry> entries, const std::string& path, std::int64_t time)
{
    std::erase_if(entries, [&](const RecentEntry& entry) { return entry.path == path; });
    entries.insert(entries.begin(), RecentEntry { path, time });
    if (entries.size() > kMaxRecentEntries)
        entries.resize(kMaxRecentEntries);
    return entries;
}

Result<std::filesystem::path> recent_path(const UserFolders& app)
{
    return app.state_file("recent.json");
}

std::vector<RecentEntry> read_recent(const UserFolders& app)
{
    auto path = recent_path(app);
    if (!path)
        return {};
    auto file = read_file_saying_why(*path, kMaxRecentBytes);
    if (!file)
        return {};
    return parse_recent(file.bytes);
}

Result<std::monostate> record_recent(const UserFolders& app, const std::string& opened, std::int64_t time)
{
    auto path = recent_path(app);
    if (!path)
        return path.error();
    std::string text = serialize_recent(with_opened(read_recent(app), opened, time));

    std::error_code error;
    std::filesystem::create_directories(path->parent_path(), error);
    if (error)
        return Error { "cannot create " + path->parent_path().string() + ": " + error.message() };

    return replace_file(*path, text, { .mode = 0600 });
}

}
