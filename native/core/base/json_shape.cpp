#include "base/json_shape.h"

namespace brindlewick {

JsonShape measure_json(std::string_view text, std::size_t max_entries)
{
    JsonShape shape;
    std::size_t depth = 0;
    // Inside the outermost container, whether the next value starts an entry.
    bool entry_ahead = false;
    // Where the entries so far end: the last comma between them, or just
    // after the opening bracket.
    std::size_t last_comma = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        char c = text[at];
        switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
            continue;
        case '"':
            if (depth == 1 && entry_ahead) {
                entry_ahead = false;
                if (++shape.entries > max_entries && !shape.cut)
                    shape.cut = last_comma;
            }
            // Pass over the string; an unclosed one runs to the end and the
            // parser will say so.
            for (++at; at < text.size() && text[at] != '"'; ++at) {
                if (text[at] == '\\')
                    ++at;
            }
            continue;
        case '[':
        case '{':
            if (depth == 1 && entry_ahead) {
                entry_ahead = false;
                if (++shape.entries > max_entries && !shape.cut)
                    shape.cut = last_comma;
            }
            if (depth == 0) {
                shape.closer = c == '[' ? ']' : '}';
                entry_ahead = true;
                last_comma = at + 1;
            }
            if (++depth > shape.depth)
                shape.depth = depth;
            if (shape.too_deep())
                return shape;
            continue;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            entry_ahead = false;
            continue;
        case ',':
            if (depth == 1) {
                entry_ahead = true;
                last_comma = at;
            }
            continue;
        default:
            // A number, true, false, null or a stray byte.
            if (depth == 1 && entry_ahead) {
                entry_ahead = false;
                if (++shape.entries > max_entries && !shape.cut)
                    shape.cut = last_comma;
            }
            continue;
        }
    }
    return shape;
}

}
