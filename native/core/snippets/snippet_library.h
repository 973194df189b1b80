#pragma once

#include "base/user_folders.h"
#include "base/result.h"
#include "snippets/places_watch.h"
#include "snippets/snippets.h"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace brindlewick {

// Files larger than this are skipped with a note: cheat sheets are small,
// and a huge file would only slow every showing of the popup down.
inline constexpr std::size_t kMaxSnippetFileBytes = 4 * 1024 * 1024;
// pet's config.toml names one file; a larger one is not read.
inline constexpr std::size_t kMaxPetConfigBytes = 1024 * 1024;

// The category of snippets added from the popup when the form names none.
inline constexpr char kDefaultSnippetCategory[] = "My snippets";
// The user's own file in the user's snippets folder, the one file the
// program ever writes among the snippet files.
inline constexpr char kOwnSnippetFile[] = "my.cheat";
// The category that holds the snippets of pet's file.
inline constexpr char kPetCategory[] = "pet";

// Where snippets are looked for. Nothing here needs to exist.
struct SnippetPlaces {
    // $XDG_CONFIG_HOME/brindlewick/snippets: the user's `*.cheat` files.
    std::filesystem::path user_folder;
    // The folders of NAVI_PATH, else $XDG_DATA_HOME/navi/cheats; read recursively.
    std::vector<std::filesystem::path> navi_folders;
    // pet's config.toml, which may name the snippet file.
    std::filesystem::path pet_config;
    // The `snippetfile` that pet's config names, else
    // $XDG_CONFIG_HOME/pet/snippet.toml.
    std::filesystem::path pet_file;

    bool operator==(const SnippetPlaces&) const = default;
};

enum class PetConfig {
    Read,
    // pet_file stays $XDG_CONFIG_HOME/pet/snippet.toml: the places as the
    // environment gives them, without touching the disk.
    Unread,
};

// The places for the environment of `app` (pet's config is read here,
// unless asked not to). Fails only when no home folder can be found at all.
Result<SnippetPlaces> snippet_places(const UserFolders& app, PetConfig = PetConfig::Read);

enum class SnippetFormat {
    Cheat,
    Pet,
};

// One file found at the places.
struct SnippetFile {
    std::filesystem::path path;
    // How notes name the file: its name, or its path under a navi folder.
    std::string label;
    SnippetFormat format;
};

// What a file looked like when it was found: a change of any of these (or
// of the set of files) means the snippets must be read again.
struct FileStamp {
    std::string path;
    std::int64_t modified_ns = -1;
    std::uintmax_t size = 0;
    bool operator==(const FileStamp&) const = default;
};

struct SnippetScan {
    std::vector<SnippetFile> files;
    // Files found but not readable (a link loop, a dangling link), as
    // "label: reason".
    std::vector<std::string> notes;
    // Every file found, pet's config included, in a fixed order.
    std::vector<FileStamp> stamp;
    // The folders whose entries hold the files found, and where the places
    // that do not exist would be made: what a watch must see.
    std::vector<std::filesystem::path> folders;
};

// Finds the snippet files at the places, without reading them.
SnippetScan scan_snippet_places(const SnippetPlaces&);

// The snippets of all files, one category per name (groups of the same name
// merge, in file order: the user's files, then navi's, then pet's), and one
// note per file that was skipped.
struct SnippetLibrary {
    std::vector<SnippetGroup> categories;
    std::vector<std::string> notes;
};

SnippetLibrary read_snippet_files(const SnippetScan&);

// The library with a version that changes whenever the files were read
// again. The places are looked at again only when the watch saw a change
// (or on every call, without a watch), and of the files found only those
// whose stamp changed are read again.
class SnippetCache {
public:
    explicit SnippetCache(std::unique_ptr<PlacesWatch> watch = nullptr);

    const SnippetLibrary& current(const SnippetPlaces&);
    // The library as it stands when nothing changed at `unread` (the places
    // before pet's config is read) since the last call; nullptr when the
    // places must be looked at again.
    const SnippetLibrary* unchanged(const SnippetPlaces& unread);
    void remember_unread(const SnippetPlaces& unread) { m_unread = unread; }
    std::uint64_t version() const { return m_version; }

    // What one file gave: its snippets by category, and its notes.
    struct FileResult {
        FileStamp stamp;
        std::vector<SnippetGroup> groups;
        std::vector<std::string> notes;
    };

private:
    bool must_look();

    std::unique_ptr<PlacesWatch> m_watch;
    bool m_watching = false;
    bool m_changed = false;
    bool m_loaded = false;
    std::optional<SnippetPlaces> m_places;
    std::optional<SnippetPlaces> m_unread;
    std::vector<std::filesystem::path> m_folders;
    std::vector<FileStamp> m_stamp;
    std::unordered_map<std::string, FileResult> m_files;
    SnippetLibrary m_library;
    std::uint64_t m_version = 0;
};

// The answer the page receives: categories with their snippets (each with
// its placeholder fields and its command cut at them), the notes, and the
// version.
std::string snippet_library_text(const SnippetLibrary&, std::uint64_t version);
nlohmann::json snippet_library_json(const SnippetLibrary&, std::uint64_t version);

struct NewSnippet {
    std::string description;
    std::string command;
    std::string category;
};

// The text that adding `snippet` appends to a cheat sheet that holds
// `text`, such that the sheet then reads as before plus exactly the snippet
// (its parts cut of white space at their ends, as the reader cuts them), or
// why no text would.
Result<std::string> cheat_addition(std::string_view text, const NewSnippet& snippet);

// Adds a snippet to my.cheat in `folder` (created when missing), appended
// in one write so that nothing another program adds meanwhile is lost. A
// snippet that would not read back exactly as given (a line break in it, a
// command that the reader would take for a header or a continued line, a
// file that the reader skips) is refused. Answers the file's path, or why
// nothing was written.
Result<std::filesystem::path> append_snippet(const std::filesystem::path& folder, const NewSnippet&);

}

namespace brindlewick {

// The native commands' side of the user's snippets, over the environment of
// `app`. The files are read again only when their stamp changed since the
// last call; the cache is the process's one.
// The answer's JSON text.
Result<std::string> list_snippets(const UserFolders& app);
// The version that list_snippets would answer now: the page asks for this on
// every show, and for the whole list only when it changed.
Result<std::uint64_t> snippets_version(const UserFolders& app);
Result<std::filesystem::path> add_snippet(const UserFolders& app, const NewSnippet&);

// The user's snippets folder, created when missing.
Result<std::filesystem::path> ensure_snippets_folder(const UserFolders& app);

}
