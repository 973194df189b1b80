#pragma once

#include "base/result.h"
#include "base/user_folders.h"
#include "config/user_config.h"
#include "history/history_source.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewick {

// Where the shells keep their history. A shell whose file is not there is
// simply not read.
struct HistoryPlaces {
    // $HISTFILE when the user's shell ($SHELL) is bash and it is set, else
    // ~/.bash_history.
    std::filesystem::path bash;
    // $HISTFILE when the user's shell is zsh and it is set, else ~/.zsh_history.
    std::filesystem::path zsh;
    // $XDG_DATA_HOME/fish/fish_history.
    std::filesystem::path fish;
    // $XDG_DATA_HOME/atuin/history.db.
    std::filesystem::path atuin;

    bool operator==(const HistoryPlaces&) const = default;
};

// Fails only when no home folder can be found at all.
Result<HistoryPlaces> history_places(const UserFolders&);

// One command of the merged history: how often it was run and when last,
// newest first.
struct HistoryEntry {
    std::string_view command;
    std::int64_t uses = 0;
    std::int64_t last = 0; // seconds since the epoch; 0 when no shell kept it
};

// The user's commands from every shell's history at once, for the page: one
// list, each command once, its uses counted and its newest time kept. The
// files are read as they grow (see HistoryFile), so a show of the popup with
// no new command reads nothing, and the page receives the list only when it
// changed. Nothing read here is ever written anywhere. The calls of the
// program may come at once from the worker's threads; one reads at a time.
class ShellHistory {
public:
    // The page's answer: {"version": V} when `known` is the version of the
    // list as it stands, else {"version": V, "entries": [{"command",
    // "uses", "last"}, …]} newest first. With the history turned off, the
    // entries are empty and nothing is read.
    std::string answer(const HistoryPlaces&, const HistoryConfig&, std::string_view known);

    // The merged list as the last answer built it (for tests and benchmarks).
    std::vector<HistoryEntry> entries();

private:
    void open_sources(const HistoryPlaces&);
    void merge(const HistoryConfig&);

    std::mutex m_lock;
    std::optional<HistoryPlaces> m_places;
    std::vector<std::unique_ptr<HistorySource>> m_sources;
    std::optional<std::vector<std::string>> m_ignore;
    std::vector<HistoryEntry> m_entries;
    std::string m_entries_text;
    std::uint64_t m_version = 0;
};

}
