#pragma once

#include "snippets/places.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brindlewick {

// Files larger than this are skipped with a note: cheat sheets are small,
// and a huge file would only slow every showing of the popup down.
inline constexpr std::size_t kMaxSnippetFileBytes = 4 * 1024 * 1024;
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

}
