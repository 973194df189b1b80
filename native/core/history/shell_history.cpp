#include "history/shell_history.h"

#include "base/text.h"
#include "history/atuin_history.h"
#include "history/history_file.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <functional>

namespace brindlewick {

namespace {

// Where each distinct command lies among the merged ones, found by its hash:
// one flat table probed in turn, since a long history is mostly lookups of
// commands seen before, and a table of nodes would cost an allocation for
// each command and a cache miss for each step along a bucket.
class CommandIndex {
public:
    // Room for `count` commands, with the table at most half full.
    explicit CommandIndex(std::size_t count)
        : m_slots(std::bit_ceil(std::max<std::size_t>(16, 2 * count)))
    {
    }

    // The place of `command` in `known`, whose command at place i is
    // command_at(i); or, for a command not seen before, `next`, which it
    // is given from now on.
    template<typename CommandAt>
    std::size_t place_of(std::string_view command, std::size_t next, const CommandAt& command_at)
    {
        std::size_t hash = std::hash<std::string_view> {}(command);
        auto tag = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t i = hash & (m_slots.size() - 1);; i = (i + 1) & (m_slots.size() - 1)) {
            Slot& slot = m_slots[i];
            if (slot.place == kFree) {
                slot = { tag, static_cast<std::uint32_t>(next) };
                return next;
            }
            if (slot.tag == tag && command_at(slot.place) == command)
                return slot.place;
        }
    }

private:
    static constexpr std::uint32_t kFree = UINT32_MAX;
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t place = kFree;
    };
    std::vector<Slot> m_slots;
};

}

Result<HistoryPlaces> history_places(const UserFolders& app)
{
    auto home = app.home();
    if (!home)
        return home.error();
    auto data = app.xdg_home(XdgHome::Data);
    if (!data)
        return data.error();
    HistoryPlaces places { *home / ".bash_history", *home / ".zsh_history", *data / "fish" / "fish_history", *data / "atuin" / "history.db" };
    // HISTFILE is a shell's own variable; when it reaches our environment,
    // it names the file of the shell that the user logs in with.
    auto file = app.environment("HISTFILE");
    if (file && !file->empty() && file->front() == '/') {
        auto shell = std::filesystem::path(app.environment("SHELL").value_or("")).filename();
        if (shell == "zsh")
            places.zsh = *file;
        else if (shell == "bash")
            places.bash = *file;
    }
    return places;
}

void ShellHistory::open_sources(const HistoryPlaces& places)
{
    m_sources.clear();
    m_sources.push_back(std::make_unique<HistoryFile>(places.bash, Shell::Bash));
    m_sources.push_back(std::make_unique<HistoryFile>(places.zsh, Shell::Zsh));
    m_sources.push_back(std::make_unique<HistoryFile>(places.fish, Shell::Fish));
    m_sources.push_back(std::make_unique<AtuinHistory>(places.atuin));
    m_places = places;
}

void ShellHistory::merge(const HistoryConfig& config)
{
    std::vector<const HistoryLine*> lines;
    for (const auto& source : m_sources)
        source->append_lines(lines);

    // Each command once; its last place in the lines breaks ties between
    // commands of the same time (and orders those that have no time).
    struct Merged {
        HistoryEntry entry;
        std::size_t order;
    };
    std::vector<Merged> merged;
    merged.reserve(lines.size());
    CommandIndex index(lines.size());
    auto command_at = [&merged](std::size_t place) { return merged[place].entry.command; };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const HistoryLine& line = *lines[i];
        std::size_t place = index.place_of(line.command, merged.size(), command_at);
        if (place == merged.size()) {
            merged.push_back({ { line.command, 1, line.time }, i });
            continue;
        }
        Merged& known = merged[place];
        ++known.entry.uses;
        known.entry.last = std::max(known.entry.last, line.time);
        known.order = i;
    }
    if (!config.ignore.empty()) {
        std::erase_if(merged, [&config](const Merged& item) {
            return std::any_of(config.ignore.begin(), config.ignore.end(), [&item](const std::string& pattern) { return glob_matches(pattern, item.entry.command, GlobEscapes::Backslash); });
        });
    }
    // The time, then the place, in one number that sorts fast: a time of 40
    // bits reaches far past the year 30,000, and every place fits the rest.
    constexpr int kOrderBits = 24;
    static_assert(4 * kMaxHistoryEntries < (std::size_t { 1 } << kOrderBits), "every line offered has a place");
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keys;
    keys.reserve(merged.size());
    for (std::size_t i = 0; i < merged.size(); ++i) {
        auto time = static_cast<std::uint64_t>(std::clamp<std::int64_t>(merged[i].entry.last, 0, (std::int64_t { 1 } << (64 - kOrderBits)) - 1));
        keys.emplace_back(time << kOrderBits | merged[i].order, static_cast<std::uint32_t>(i));
    }
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (keys.size() > kMaxHistoryEntries)
        keys.resize(kMaxHistoryEntries);

    m_entries.clear();
    m_entries.reserve(keys.size());
    m_entries_text.clear();
    m_entries_text.reserve(keys.size() * 64);
    m_entries_text += '[';
    for (const auto& key : keys) {
        const HistoryEntry& entry = merged[key.second].entry;
        if (!m_entries.empty())
            m_entries_text += ',';
        m_entries_text += "{\"command\":";
        append_answer_string(m_entries_text, entry.command);
        char number[24];
        m_entries_text += ",\"uses\":";
        m_entries_text.append(number, std::to_chars(number, number + sizeof number, entry.uses).ptr);
        m_entries_text += ",\"last\":";
        m_entries_text.append(number, std::to_chars(number, number + sizeof number, entry.last).ptr);
        m_entries_text += '}';
        m_entries.push_back(entry);
    }
    m_entries_text += ']';
}

std::string ShellHistory::answer(const HistoryPlaces& places, const HistoryConfig& config, std::string_view known)
{
    std::lock_guard guard(m_lock);
    bool changed = false;
    if (!config.enabled) {
        // Turned off: what was read goes, and nothing more is read.
        changed = !m_sources.empty() || m_version == 0;
        m_sources.clear();
        m_places.reset();
        m_ignore.reset();
        m_entries.clear();
        m_entries_text = "[]";
    } else {
        if (m_places != places) {
            open_sources(places);
            changed = true;
        }
        for (const auto& source : m_sources)
            changed = source->refresh() || changed;
        changed = changed || m_ignore != config.ignore;
        if (changed) {
            merge(config);
            m_ignore = config.ignore;
        }
    }
    if (changed)
        ++m_version;

    std::string version = std::to_string(m_version);
    std::string text = "{\"version\":\"" + version + "\"";
    if (known != version) {
        text.reserve(text.size() + m_entries_text.size() + 16);
        text += ",\"entries\":";
        text += m_entries_text;
    }
    text += '}';
    return text;
}

std::vector<HistoryEntry> ShellHistory::entries()
{
    std::lock_guard guard(m_lock);
    return m_entries;
}

}
