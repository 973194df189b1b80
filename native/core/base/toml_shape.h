#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace brindlewick {

// The TOML parser goes one level down its own stack for each part of a
// dotted key and each array or inline table it enters, with no limit of its
// own: a key of forty thousand parts in a user's file would end the program
// at every start. So every TOML text is measured before it is parsed.

// How deep a TOML text may go: the parts of a key and the arrays and inline
// tables around it, counted together.
inline constexpr std::size_t kMaxTomlDepth = 64;

struct TomlShape {
    // The first line (from 1) that goes deeper than kMaxTomlDepth.
    std::optional<std::size_t> too_deep_line;
    // The `[[NAME]]` headers found, when a name was asked for.
    std::size_t tables = 0;
    // Where the header after the first `max_tables` ones starts (the start of
    // its line), so that a caller can parse only the text before it.
    std::optional<std::size_t> cut;
};

// Measures `text` without parsing it: strings and comments are passed over,
// brackets and the dots of keys counted. It only looks, so it accepts what
// the parser will refuse; it never refuses what is shallow enough.
TomlShape measure_toml(std::string_view text, std::string_view array_table = {}, std::size_t max_tables = static_cast<std::size_t>(-1));

}
