#pragma once

#include "snippets/places.h"
#include "snippets/places_watch.h"
#include "snippets/scan.h"
#include "snippets/snippets.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace brindlewick {

// The category that holds the snippets of pet's file.
inline constexpr char kPetCategory[] = "pet";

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

}
