/*
 * Keeps a list of what was used, how often and when last, and scores its entries for ranking.
 * `record_use` and `forget_use` both read the file, change the parsed list and write it back
 * whole, while `usage_scores` works on a list already read. Times are in seconds, as the constants
 * for hour, day and week show.
 */
#include "usage/usage.h"

#include "base/state_file.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_set>

namespace brindlewick {

namespace {

using Json = nlohmann::json;

constexpr std::int64_t kHour = 60 * 60;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t kWeek = 7 * kDay;

bool valid_key(const std::string& key)
{
    return !key.empty() && key.size() <= kMaxUsageKeyBytes && key.find('\0') == std::string::npos;
}

const StateFileRules kUsageRules {
    .file = kUsageFile,
    .max_bytes = kMaxUsageFileBytes,
    .max_entries = kMaxUsageFileEntries,
};

// An item with a missing field, a wrong type, an unusable key or a count below 1 gives nothing. A
// count such as 2.0 is no integer in JSON terms and is turned down too, while one that is too high
// is lowered to the cap.
std::optional<UsageEntry> usage_entry(const Json& item)
{
    if (!item.is_object())
        return std::nullopt;
    auto key = item.find("key");
    auto count = item.find("count");
    auto last = item.find("last");
    if (key == item.end() || !key->is_string() || count == item.end() || !count->is_number_integer()
        || last == item.end() || !last->is_number_integer())
        return std::nullopt;
    const auto& name = key->get_ref<const std::string&>();
    auto uses = count->get<std::int64_t>();
    if (!valid_key(name) || uses <= 0)
        return std::nullopt;
    return UsageEntry { name, std::min(uses, kMaxUsageCount), last->get<std::int64_t>() };
}

StateEntries<UsageEntry> parse_usage_entries(std::string_view text)
{
    auto parsed = parse_state_entries<UsageEntry>(text, kMaxUsageFileEntries, usage_entry);
    // A hand-edited file may repeat a key; the first mention wins.
    std::unordered_set<std::string> seen;
    std::erase_if(parsed.entries, [&seen](const UsageEntry& entry) { return !seen.insert(entry.key).second; });
    // Cut only after repeated keys are gone, so that repeats do not push out other entries.
    if (parsed.entries.size() > kMaxUsageEntries)
        parsed.entries.resize(kMaxUsageEntries);
    return parsed;
}

}

std::vector<UsageEntry> parse_usage(std::string_view text)
{
    return parse_usage_entries(text).entries;
}

std::string serialize_usage(const std::vector<UsageEntry>& entries)
{
    Json json = Json::array();
    for (const auto& entry : entries)
        json.push_back({ { "key", entry.key }, { "count", entry.count }, { "last", entry.last } });
    // The `replace` handler swaps bytes that are not UTF-8 for a replacement character; by default
    // `dump` would throw on them.
    return json.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The count times a weight that falls in steps with age: 3 uses, the last of them two hours ago,
// score 3 * 2.0 = 6. The limits are exclusive, so an age of exactly one hour already has the
// weight 2.0.
double frecency(const UsageEntry& entry, std::int64_t now)
{
    // A time in the future (a clock set back) counts as just now.
    std::int64_t age = now > entry.last ? now - entry.last : 0;
    double weight = age < kHour ? 4.0 : age < kDay ? 2.0 : age < kWeek ? 0.5 : 0.25;
    return static_cast<double>(entry.count) * weight;
}

std::vector<UsageEntry> with_use(std::vector<UsageEntry> entries, const std::string& key, std::int64_t now)
{
    auto found = std::find_if(entries.begin(), entries.end(), [&](const UsageEntry& entry) { return entry.key == key; });
    UsageEntry used { key, 1, now };
    if (found != entries.end()) {
        used.count = std::min(found->count + 1, kMaxUsageCount);
        // The old entry goes before the size is checked, so using a known key again in a full list
        // pushes nothing out.
        entries.erase(found);
    }
    // The file lists the latest use first; the one just used is never dropped.
    if (entries.size() >= kMaxUsageEntries) {
        // Sorted by score first so that the cut drops the lowest ones, then by time again to
        // restore the order of the file. Entries with equal scores keep their order in the list.
        std::stable_sort(entries.begin(), entries.end(), [&](const UsageEntry& a, const UsageEntry& b) {
            return frecency(a, now) > frecency(b, now);
        });
        // One place stays free for the entry inserted below, which keeps the list within
        // `kMaxUsageEntries`.
        entries.resize(kMaxUsageEntries - 1);
        std::stable_sort(entries.begin(), entries.end(), [](const UsageEntry& a, const UsageEntry& b) { return a.last > b.last; });
    }
    entries.insert(entries.begin(), std::move(used));
    return entries;
}

std::map<std::string, double> usage_scores(const std::vector<UsageEntry>& entries, std::int64_t now)
{
    std::map<std::string, double> scores;
    for (const auto& entry : entries)
        scores.emplace(entry.key, frecency(entry, now));
    return scores;
}

Result<std::filesystem::path> usage_path(const UserFolders& folders)
{
    return written_file_path(folders, kUsageFile);
}

std::vector<UsageEntry> read_usage(const UserFolders& folders)
{
    auto file = StateFile(folders, kUsageRules).read();
    return file ? parse_usage(file.bytes) : std::vector<UsageEntry> {};
}

Result<std::vector<UsageEntry>> record_use(const UserFolders& folders, const std::string& key, std::int64_t now)
{
    // The same check runs when the file is read, so a key let through here would be dropped at the
    // next read.
    if (!valid_key(key))
        return Error { "a use key must be 1 to " + std::to_string(kMaxUsageKeyBytes) + " bytes without NUL" };
    StateFile store(folders, kUsageRules);
    auto file = store.read();
    auto read = parse_usage_entries(file.bytes);
    auto entries = with_use(std::move(read.entries), key, now);
    // When parsing found damage, the old bytes go to `write` along with the new text, because the
    // new text holds only the entries that could be read.
    if (auto written = store.write(serialize_usage(entries), read.damaged ? &file.bytes : nullptr); !written)
        return written.error();
    return entries;
}

// Takes back one use, and only when the entry's last use is at or after `since`. An unknown key or
// an older use counts as success, and the file is not written.
Result<std::monostate> forget_use(const UserFolders& folders, const std::string& key, std::int64_t since)
{
    StateFile store(folders, kUsageRules);
    auto file = store.read();
    auto read = parse_usage_entries(file.bytes);
    auto& entries = read.entries;
    auto found = std::find_if(entries.begin(), entries.end(), [&](const UsageEntry& entry) { return entry.key == key; });
    if (found == entries.end() || found->last < since)
        return std::monostate {};
    // A count of 3 becomes 2 and `last` stays as it was; a count of 1 removes the entry, as the
    // reader accepts no count below 1.
    if (--found->count <= 0)
        entries.erase(found);
    if (auto written = store.write(serialize_usage(entries), read.damaged ? &file.bytes : nullptr); !written)
        return written.error();
    return std::monostate {};
}

std::string project_use_key(const std::string& path)
{
    // The page's projectUsageKey (src/lib/search.ts) spells it the same way.
    return "project:" + path;
}

}
