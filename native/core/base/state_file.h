#pragma once

#include "base/files.h"
#include "base/identity.h"
#include "base/result.h"
#include "base/user_folders.h"

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace brindlewick {

// The files the program writes, in one list: where each lives, and the one
// way a JSON state file is read and replaced. Start-up housekeeping walks the
// list, so a file added here is swept with the others.

// The folder a written file lives in.
enum class FileHome {
    AppData,       // the app data folder, $XDG_DATA_HOME/dev.brindlewick.app
    ProgramState,  // $XDG_STATE_HOME/brindlewick
    ProgramConfig, // $XDG_CONFIG_HOME/brindlewick
    Config,        // $XDG_CONFIG_HOME
};

struct WrittenFile {
    FileHome home;
    // The folder inside `home` ("" for `home` itself) and the file's name.
    std::string_view folder;
    std::string_view name;
};

namespace detail {

consteval auto make_autostart_entry_name()
{
    constexpr std::string_view suffix = ".desktop";
    FixedText<sizeof(kProgramName) + suffix.size()> name;
    std::size_t at = 0;
    for (std::string_view part : { std::string_view(kProgramName), suffix }) {
        for (char c : part)
            name.text[at++] = c;
    }
    return name;
}

inline constexpr auto kAutostartEntryName = make_autostart_entry_name();

}

inline constexpr WrittenFile kSettingsFile { FileHome::AppData, "", "settings.json" };
inline constexpr WrittenFile kRecentFile { FileHome::ProgramState, "", "recent.json" };
inline constexpr WrittenFile kPinsFile { FileHome::ProgramState, "", "pins.json" };
inline constexpr WrittenFile kUsageFile { FileHome::ProgramState, "", "usage.json" };
// The snippets the user adds with "+".
inline constexpr WrittenFile kOwnSnippetsFile { FileHome::ProgramConfig, "snippets", "my.cheat" };
// Start at login: $XDG_CONFIG_HOME/autostart/brindlewick.desktop.
inline constexpr WrittenFile kAutostartEntry { FileHome::Config, "autostart", detail::kAutostartEntryName };

// Every file the program writes.
inline constexpr WrittenFile kWrittenFiles[] = { kSettingsFile, kRecentFile, kPinsFile, kUsageFile, kOwnSnippetsFile, kAutostartEntry };

// The full path of `file`; only a path, nothing is made. Fails only without
// a home folder.
Result<std::filesystem::path> written_file_path(const UserFolders&, const WrittenFile&);

// What replace_file left beside a written file (or beside the damaged copy
// of a state file) when the program was killed part way, a minute old or
// more: removed at start. A link is followed to the file it names, where the
// temporaries are.
void remove_stale_temporaries(const UserFolders&);

// The suffix of the copy of a damaged state file: "usage.json.damaged".
inline constexpr std::string_view kDamagedSuffix = ".damaged";

// How one JSON state file is read and written.
struct StateFileRules {
    WrittenFile file;
    // A larger file is not read.
    std::size_t max_bytes;
    // Entries of the outermost array past this many are left unparsed.
    std::size_t max_entries;
    ReplaceOptions write { .mode = 0600 };
};

// A JSON file the program keeps its own state in (settings, recent, pins,
// usage). A person or another program may have written anything there, so
// its read is bounded (see read_file) and its text measured before it is
// parsed; its write replaces it atomically, through a link to the file the
// link names (dotfiles are often kept so), and keeps a damaged file beside
// as NAME.damaged before it is rewritten, so that what the program could not
// read is never lost without a trace.
class StateFile {
public:
    StateFile(const UserFolders& folders, const StateFileRules& rules)
        : m_folders(folders)
        , m_rules(rules)
    {
    }

    Result<std::filesystem::path> path() const { return written_file_path(m_folders, m_rules.file); }
    const StateFileRules& rules() const { return m_rules; }

    // The file's bytes; a missing file, or one without a home folder, is not Read.
    FileContent read() const;

    // Replaces the file with `text`, making its folder first. `damaged` is
    // the earlier text when it was found damaged: it is kept as
    // NAME.damaged beside the file, unless an earlier one is already kept
    // there (the first damage is the one worth looking at). The error gives
    // the path and the system's reason.
    Result<std::monostate> write(std::string_view text, const std::string* damaged = nullptr) const;

private:
    const UserFolders& m_folders;
    StateFileRules m_rules;
};

// The text of a state file as a document, measured first: nothing when it
// is not JSON or is deeper than kMaxJsonDepth. Entries of the outermost
// array or object past `max_entries` are left out without being parsed.
std::optional<nlohmann::json> parse_state_json(std::string_view text, std::size_t max_entries);

// A state file's entries as read: the well-formed ones, and whether the text
// held anything else (then the file is damaged).
template<typename Entry>
struct StateEntries {
    std::vector<Entry> entries;
    bool damaged = false;
};

// The entries of a state file that is a JSON array, each element made an
// Entry by `make` (which answers nothing for one that is not well formed and
// is left out). A partly damaged file keeps its good entries; a text that is
// not such an array has none. An empty file is not damaged, only empty.
template<typename Entry, typename Make>
StateEntries<Entry> parse_state_entries(std::string_view text, std::size_t max_entries, Make&& make)
{
    StateEntries<Entry> result;
    auto document = parse_state_json(text, max_entries);
    if (!document || !document->is_array()) {
        result.damaged = text.find_first_not_of(" \t\r\n") != std::string_view::npos;
        return result;
    }
    result.entries.reserve(document->size());
    for (const nlohmann::json& item : *document) {
        if (std::optional<Entry> entry = make(item))
            result.entries.push_back(std::move(*entry));
        else
            result.damaged = true;
    }
    return result;
}

}
