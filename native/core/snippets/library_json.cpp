/*
 * Writes a snippet library and its version as one JSON object, appending to a single string while
 * walking the categories, their snippets and then the notes. Values go through
 * append_answer_string and append_answer_list, but keys, commas and brackets are placed by hand,
 * so every path through the loops must close what it opened. The parsed form is made from that
 * same text, so both forms have one layout.
 */
#include "snippets/library_json.h"

#include "base/text.h"

namespace brindlewick {

std::string snippet_library_text(const SnippetLibrary& library, std::uint64_t version)
{
    // Written as text directly: building a document of ten thousand snippets
    // and then its text cost four times as long as reading and parsing them.
    std::string out;
    // Only a size to reserve: a description of 20 bytes and a command of 30 add 96 + 2 * 50 = 196.
    // Names, tags, fields and notes are not counted; the string still grows when the estimate
    // falls short.
    std::size_t estimate = 64;
    for (const auto& group : library.categories) {
        for (const auto& snippet : group.snippets)
            estimate += 96 + 2 * (snippet.description.size() + snippet.command.size());
    }
    out.reserve(estimate);
    out += "{\"version\":";
    out += std::to_string(version);
    out += ",\"categories\":[";
    for (std::size_t g = 0; g < library.categories.size(); ++g) {
        const auto& group = library.categories[g];
        if (g > 0)
            out += ',';
        out += "{\"name\":";
        append_answer_string(out, group.name);
        out += ",\"snippets\":[";
        for (std::size_t i = 0; i < group.snippets.size(); ++i) {
            const auto& snippet = group.snippets[i];
            if (i > 0)
                out += ',';
            out += "{\"description\":";
            append_answer_string(out, snippet.description);
            out += ",\"command\":";
            append_answer_string(out, snippet.command);
            out += ",\"tags\":";
            append_answer_list(out, snippet.tags);
            out += ",\"fields\":[";
            // Most commands hold no `<`: then there is nothing to split.
            if (snippet.command.find('<') == std::string::npos) {
                // Closes the fields, the parts and the snippet together, so the `continue` has to
                // skip the closing text further down.
                out += "],\"parts\":[]}";
                continue;
            }
            auto split = split_placeholders(snippet.command);
            for (std::size_t f = 0; f < split.fields.size(); ++f) {
                if (f > 0)
                    out += ',';
                out += "{\"name\":";
                append_answer_string(out, split.fields[f].name);
                out += ",\"default\":";
                append_answer_string(out, split.fields[f].default_value);
                // The command that suggests its values, shown in the form
                // before it runs there.
                for (const auto& suggestion : snippet.suggestions) {
                    // The first suggestion of that name wins; a field without one gets no
                    // "suggest" key at all.
                    if (suggestion.name == split.fields[f].name) {
                        out += ",\"suggest\":";
                        append_answer_string(out, suggestion.command);
                        break;
                    }
                }
                out += '}';
            }
            out += "],\"parts\":[";
            // When the split finds no field, the parts stay empty, just as for a command without
            // `<`.
            if (!split.fields.empty()) {
                for (std::size_t p = 0; p < split.parts.size(); ++p) {
                    if (p > 0)
                        out += ',';
                    // Literal text becomes a JSON string and a placeholder a bare number, so the
                    // element's type tells them apart.
                    if (const auto* text = std::get_if<std::string>(&split.parts[p]))
                        append_answer_string(out, *text);
                    else
                        out += std::to_string(std::get<PlaceholderRef>(split.parts[p]).field);
                }
            }
            out += "]}";
        }
        out += "]}";
    }
    out += "],\"notes\":";
    append_answer_list(out, library.notes);
    out += '}';
    return out;
}

nlohmann::json snippet_library_json(const SnippetLibrary& library, std::uint64_t version)
{
    // The parser throws on malformed text, so a misplaced comma or bracket above surfaces here as
    // an exception.
    return nlohmann::json::parse(snippet_library_text(library, version));
}

}
