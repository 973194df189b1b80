#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brindlewick {

// One embedded page file: its key ("/assets/index-abc.js") and its bytes,
// Brotli-compressed at build time.
struct PageFile {
    std::string_view key;
    std::span<const std::uint8_t> compressed;
};

// The page files compiled into the program (see native/tools/embed_page).
class PageFileTable {
public:
    constexpr explicit PageFileTable(std::span<const PageFile> files)
        : m_files(files)
    {
    }

    // The decompressed bytes of the entry for `path`. A path without a
    // leading "/" gets one; nothing else is normalised. An entry that fails
    // to decompress counts as missing. Nothing is cached.
    std::optional<std::string> lookup(std::string_view path) const;

    std::span<const PageFile> files() const { return m_files; }

private:
    std::span<const PageFile> m_files;
};

// What the page's URI scheme answers for one request.
struct ServedFile {
    int status { 200 };
    std::string media_type;
    std::string body;
};

// The path, then path + ".html", then path + "/index.html", then
// "index.html"; a 404 with a short plain text naming the path when even
// "index.html" is missing. A trailing "/" is dropped first, so "/docs/"
// finds "/docs/index.html".
ServedFile serve_page_file(const PageFileTable&, std::string_view path);

// text/html, text/javascript or text/css, by the key's extension; anything
// else is served as text/html.
std::string_view media_type_for(std::string_view key);

// The largest page file that is stored or served. A damaged entry that
// claims more is treated as missing rather than allowed to take the memory.
inline constexpr std::size_t kMaxPageFileBytes = 16 * 1024 * 1024;

// A 32 x 32 RGBA image, rows top to bottom.
inline constexpr std::size_t kIconSide = 32;
inline constexpr std::size_t kIconBytes = kIconSide * kIconSide * 4;

}
