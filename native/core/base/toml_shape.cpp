/*
 * Scans TOML text once, character by character, to find how deeply it nests, without recursing or
 * building values. Brackets and braces move a running depth, dots lengthen the current key, and
 * the sum of the two is held against the limit as either grows. The same pass counts the headers
 * of one named array of tables and marks where the surplus begins, but it stops at the first line
 * that is too deep.
 */
#include "base/toml_shape.h"

namespace brindlewick {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Whether `text` at `at` is the header `[[NAME]]` (blanks allowed inside the brackets).
bool is_array_table_header(std::string_view text, std::size_t at, std::string_view name)
{
    // An empty name matches nothing, which turns table counting off. Otherwise the name is
    // compared as written and the closing brackets must follow it: for the name a, `[[ a ]]`
    // matches, `[[a.b]]` and `[[ab]]` do not.
    if (name.empty() || text.substr(at, 2) != "[[")
        return false;
    at += 2;
    while (at < text.size() && is_blank(text[at]))
        ++at;
    if (text.substr(at, name.size()) != name)
        return false;
    at += name.size();
    while (at < text.size() && is_blank(text[at]))
        ++at;
    return text.substr(at, 2) == "]]";
}

}

TomlShape measure_toml(std::string_view text, std::string_view array_table, std::size_t max_tables)
{
    TomlShape shape;
    std::size_t line = 1;
    std::size_t line_start = 0;
    std::size_t depth = 0; // open arrays, inline tables and table headers
    std::size_t parts = 1; // parts of the key being read
    bool line_blank = true; // only blanks so far on this line

    auto too_deep = [&] {
        // A key counts as one part from the start, so 63 open arrays pass (63 + 1 = 64) and the
        // 64th is too deep.
        if (depth + parts > kMaxTomlDepth && !shape.too_deep_line)
            shape.too_deep_line = line;
        return shape.too_deep_line.has_value();
    };
    // Passes over a string that starts at `i` (at its quote), counting its lines.
    auto skip_string = [&](std::size_t i) {
        char quote = text[i];
        bool multi_line = text.substr(i, 3) == std::string_view(quote == '"' ? "\"\"\"" : "'''");
        std::size_t end = i + (multi_line ? 3 : 1);
        while (end < text.size()) {
            char c = text[end];
            if (c == '\\' && quote == '"') {
                end += 2;
                continue;
            }
            if (c == '\n') {
                if (!multi_line)
                    return end; // an unclosed string: the parser will say so
                ++line;
                line_start = end + 1;
            }
            if (c == quote && (!multi_line || text.substr(end, 3) == std::string_view(quote == '"' ? "\"\"\"" : "'''")))
                return end + (multi_line ? 3 : 1);
            ++end;
        }
        return end;
    };

    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        switch (c) {
        case '\n':
            ++line;
            line_start = i + 1;
            line_blank = true;
            // Only the key ends with the line; depth stays, since an array may run over several
            // lines.
            parts = 1;
            ++i;
            continue;
        case '#':
            while (i < text.size() && text[i] != '\n')
                ++i;
            continue;
        case '"':
        case '\'':
            i = skip_string(i);
            line_blank = false;
            continue;
        case '[':
            if (line_blank && depth == 0 && is_array_table_header(text, i, array_table)) {
                // With max_tables 2, the third header sets the cut; later ones are still counted
                // but do not move it.
                if (++shape.tables > max_tables && !shape.cut)
                    shape.cut = line_start;
            }
            [[fallthrough]];
        case '{':
            ++depth;
            parts = 1;
            if (too_deep())
                return shape;
            break;
        case ']':
        case '}':
            // A stray closing bracket must not wrap the unsigned depth.
            if (depth > 0)
                --depth;
            parts = 1;
            break;
        case '=':
        case ',':
            parts = 1;
            break;
        case '.':
            ++parts;
            if (too_deep())
                return shape;
            break;
        default:
            break;
        }
        if (!is_blank(c))
            line_blank = false;
        ++i;
    }
    return shape;
}

}
