#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace brindlewick {

// The JSON parser builds one value inside another for each array or object
// it enters: a state file of a million `[` (well under any size cap) would
// cost seconds and hundreds of megabytes at every read. So every state file
// is measured before it is parsed, as TOML is (see toml_shape.h).

// How deep the program's own JSON files may go: they need three levels.
inline constexpr std::size_t kMaxJsonDepth = 16;

struct JsonShape {
    // The deepest nesting of arrays and objects seen, up to kMaxJsonDepth + 1:
    // the measure stops where the text goes deeper than kMaxJsonDepth.
    std::size_t depth = 0;
    // The values (or members) directly inside the outermost array (or object).
    std::size_t entries = 0;
    // Where the text must be cut to keep only the first `max_entries`
    // entries: the comma before the next one. The text before it, closed by
    // `closer`, is the same array or object with the entries after it left
    // out.
    std::optional<std::size_t> cut;
    char closer = ']';

    bool too_deep() const { return depth > kMaxJsonDepth; }
};

// Measures `text` without parsing it: strings are passed over, brackets and
// commas counted. It only looks, so it accepts what the parser will refuse;
// it never refuses what is shallow enough.
JsonShape measure_json(std::string_view text, std::size_t max_entries = static_cast<std::size_t>(-1));

}
