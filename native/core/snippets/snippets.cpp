/*
 * Turns navi cheat sheets and pet's TOML files into snippets, and cuts commands at their
 * placeholders. `parse_cheat` goes through its text line by line and asks `split_placeholders`
 * which suggestions belong to which command. Both readers of pet's files measure the text before
 * the TOML parser sees it, so that deep nesting is turned down first. No state is kept between
 * calls.
 */
#include "snippets/snippets.h"

#include "base/text.h"
#include "base/toml_shape.h"

#include <toml++/toml.h>

#include <algorithm>
#include <sstream>

namespace brindlewick {

namespace {

bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::vector<std::string> split_tags(std::string_view text)
{
    std::vector<std::string> tags;
    for (std::string_view tag : split_list(text, ",", ListParts::Trimmed))
        tags.emplace_back(tag);
    return tags;
}

}

// Copies characters into `text` until a `<` opens a complete placeholder, then stores the text
// piece and a reference to the field. For `cp <f> <f=x>` the parts are `cp `, field 0, a blank and
// field 0 again, with one field `f` whose default is `x`.
SplitCommand split_placeholders(std::string_view command)
{
    SplitCommand split;
    std::string text;
    std::size_t i = 0;
    while (i < command.size()) {
        if (command[i] != '<') {
            text += command[i++];
            continue;
        }
        std::size_t name_end = i + 1;
        while (name_end < command.size() && is_name_char(command[name_end]))
            ++name_end;
        std::size_t close = std::string_view::npos;
        std::string_view default_value;
        // A name needs at least one character, so `<>` stays text, and something must follow the
        // name.
        if (name_end > i + 1 && name_end < command.size()) {
            if (command[name_end] == '>') {
                close = name_end;
            } else if (command[name_end] == '=') {
                // Whichever comes first decides: a line break before the `>` means there is no
                // placeholder. The default may be empty or hold a `<` itself.
                auto end = command.find_first_of(">\n", name_end + 1);
                if (end != std::string_view::npos && command[end] == '>') {
                    close = end;
                    default_value = command.substr(name_end + 1, end - name_end - 1);
                }
            }
        }
        // Only the `<` becomes text and the scan goes on right behind it, so a placeholder can
        // still start inside the failed one: `<<b>` gives the text `<` and the field `b`.
        if (close == std::string_view::npos) {
            text += command[i++];
            continue;
        }
        std::string_view name = command.substr(i + 1, name_end - i - 1);
        std::size_t field = 0;
        // A linear search by name; ending at `fields.size()` means that the name is new. `field`
        // is then also the index of the entry about to be added.
        while (field < split.fields.size() && split.fields[field].name != name)
            ++field;
        if (field == split.fields.size())
            split.fields.push_back({ std::string(name), std::string(default_value) });
        else if (split.fields[field].default_value.empty())
            split.fields[field].default_value = default_value;
        if (!text.empty())
            split.parts.emplace_back(std::move(text));
        // A moved-from string has no promised content, so it is emptied before it collects the
        // next piece.
        text.clear();
        split.parts.emplace_back(PlaceholderRef { field });
        i = close + 1;
    }
    if (!text.empty())
        split.parts.emplace_back(std::move(text));
    return split;
}

// Two helpers close what is open: `finish_command` files the collected command in the last group,
// and `finish_section` hands the section's suggestions to that section's snippets. Suggestions
// wait until the section ends because a `$` line may come after the commands it serves.
std::vector<SnippetGroup> parse_cheat(std::string_view text, std::string_view file_group)
{
    std::vector<SnippetGroup> groups;
    std::vector<std::string> tags;
    std::string description;
    std::string command;
    bool continuing = false;
    // The section that the `$` lines apply to (each `%` line starts a group
    // of its own) and its suggestions.
    std::size_t section_group = 0;
    std::vector<Suggestion> section_suggestions;

    // The section is kept as an index because adding groups can move them in memory. The bounds
    // check covers suggestions before any group exists; these are dropped.
    auto finish_section = [&] {
        if (!section_suggestions.empty() && section_group < groups.size()) {
            auto& snippets = groups[section_group].snippets;
            for (auto& snippet : snippets) {
                if (snippet.command.find('<') == std::string::npos)
                    continue;
                auto split = split_placeholders(snippet.command);
                for (const auto& suggestion : section_suggestions) {
                    bool used = std::any_of(split.fields.begin(), split.fields.end(), [&](const PlaceholderField& field) { return field.name == suggestion.name; });
                    if (used)
                        snippet.suggestions.push_back(suggestion);
                }
            }
        }
        section_suggestions.clear();
        // This runs before the next group is added, so the current size is the index that group
        // will get.
        section_group = groups.size();
    };

    auto finish_command = [&] {
        // `whole` is a view into `command`, so it must be copied into the snippet before `command`
        // is cleared.
        auto whole = trim(command);
        if (!whole.empty()) {
            // Only a command ahead of the first `%` line finds no group, so the fallback group
            // always has index 0, where `section_group` starts.
            if (groups.empty())
                groups.push_back({ std::string(file_group), {} });
            groups.back().snippets.push_back({ std::move(description), std::string(whole), tags });
        }
        description.clear();
        command.clear();
        continuing = false;
    };

    // A byte order mark is not part of the first line.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    while (!text.empty()) {
        auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        // This comes before the check for empty lines and the switch, so a continuation line that
        // starts with `#` or `%` is still part of the command. The backslash and the line break
        // are both kept: `ls \` followed by `  -l` stays a command of two lines.
        if (continuing) {
            command += '\n';
            command += trim_end(line);
            // The end of the text finishes the command too; otherwise one whose last line ends in
            // a backslash would be lost.
            if (!trim_end(line).ends_with('\\') || text.empty())
                finish_command();
            continue;
        }
        auto content = trim(line);
        if (content.empty())
            continue;
        switch (content.front()) {
        case '%': {
            finish_section();
            auto name = trim(content.substr(1));
            groups.push_back({ name.empty() ? std::string(file_group) : std::string(name), {} });
            tags = split_tags(name);
            // A comment above a `%` line must not describe the first command of the new section.
            description.clear();
            break;
        }
        case '#':
            description = trim(content.substr(1));
            break;
        case '$':
            if (auto suggestion = parse_suggestion(content.substr(1))) {
                bool known = std::any_of(section_suggestions.begin(), section_suggestions.end(), [&](const Suggestion& s) { return s.name == suggestion->name; });
                if (!known)
                    section_suggestions.push_back(std::move(*suggestion));
            }
            break;
        // These lines leave `description` alone, as empty lines do, so they may stand between a
        // comment and its command.
        case ';':
        case '@':
            break;
        default:
            command = content;
            if (content.ends_with('\\') && !text.empty())
                continuing = true;
            else
                finish_command();
        }
    }
    // No `%` line follows the last section, so it is closed here. It has to happen before empty
    // groups are erased, which would shift the index in `section_group`.
    finish_section();
    // Groups that ended up without a snippet (a header followed by comments
    // only) show nothing.
    std::erase_if(groups, [](const SnippetGroup& group) { return group.snippets.empty(); });
    return groups;
}

Result<PetSnippets> parse_pet(std::string_view text, std::size_t max_snippets)
{
    PetSnippets pet;
    // Nesting is checked before parsing, and the count of tables found here also says where to
    // cut.
    auto shape = measure_toml(text, "snippets", max_snippets);
    if (shape.too_deep_line)
        return Error { "not valid TOML (line " + std::to_string(*shape.too_deep_line) + "): too deeply nested" };
    // Tables past the cap are cut off before parsing: the parser's tables for
    // hundreds of thousands of snippets would cost seconds and a gigabyte.
    if (shape.cut) {
        text = text.substr(0, *shape.cut);
        // With a cap of 20,000 and 25,000 tables counted, 5,000 are reported as left out.
        pet.left_out = shape.tables - max_snippets;
    }
    toml::table table;
    try {
        table = toml::parse(text);
    } catch (const toml::parse_error& error) {
        std::ostringstream message;
        message << "not valid TOML (line " << error.source().begin.line << ")";
        return Error { message.str() };
    }
    std::vector<Snippet>& snippets = pet.snippets;
    // A file without a `snippets` array is an empty result, not an error.
    const toml::array* entries = table["snippets"].as_array();
    if (entries == nullptr)
        return pet;
    for (const toml::node& node : *entries) {
        // `snippets = [{…}, {…}]` is one array that the cut above cannot see.
        if (snippets.size() == max_snippets) {
            ++pet.left_out;
            continue;
        }
        const toml::table* entry = node.as_table();
        if (entry == nullptr)
            continue;
        auto command = (*entry)["command"].value<std::string>();
        if (!command || trim(*command).empty())
            continue;
        Snippet snippet;
        snippet.command = std::string(trim(*command));
        snippet.description = std::string(trim((*entry)["description"].value_or(std::string {})));
        if (const toml::array* tags = (*entry)["tag"].as_array()) {
            for (const toml::node& tag : *tags) {
                if (auto value = tag.value<std::string>())
                    snippet.tags.push_back(*value);
            }
        }
        snippets.push_back(std::move(snippet));
    }
    return pet;
}

std::string pet_snippet_file_setting(std::string_view config_text)
{
    if (measure_toml(config_text).too_deep_line)
        return {};
    try {
        toml::table table = toml::parse(config_text);
        // Looking up a key in a missing section gives an empty view instead of throwing, so a
        // missing section, a missing key and a value that is no text all end in the fallback.
        return table["General"]["snippetfile"].value_or(std::string {});
    } catch (const toml::parse_error&) {
        return {};
    }
}

// Decodes each sequence to its code point, because the bit patterns of the bytes alone do not show
// every malformed one. `C3 A9`, for example, gives 3 shifted left by 6, plus 0x29, which is 0xE9.
bool is_utf8_text(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0)
            return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        char32_t min;
        char32_t code;
        if ((c & 0xE0) == 0xC0) {
            length = 2, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        // Checked before the following bytes are read, so a sequence cut off by the end of the
        // text is never read past it.
        if (i + length > bytes.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // `min` rejects overlong forms: `C0 AF` decodes to 0x2F, which is below 0x80. The other
        // limits reject surrogates and values beyond Unicode, such as `F5 80 80 80`, which gives
        // 0x140000.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

}
