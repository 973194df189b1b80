/*
 * Reads navi's `$` lines and turns the output of their commands into choices. `parse_suggestion`
 * cuts a line into name, command and options, splitting the options with `shell_words`;
 * `suggested_choices` later applies the header, column and delimiter options to the output it is
 * given. Nothing here runs a command: `map` is only stored, and `folder` is left empty for the
 * caller to fill.
 */
#include "snippets/suggestion.h"

#include "base/text.h"

#include <charconv>
#include <regex>

namespace brindlewick {

namespace {

// A choice line longer than this is not offered: nobody picks it from a
// list, and the regular expression that cuts it into columns takes time
// (and stack) by its length.
constexpr std::size_t kMaxChoiceLineBytes = 4096;

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// The whole text must be one decimal number: an empty text, `2x`, `-1` and a number too large for
// the type all give nothing.
std::optional<std::size_t> parse_count(std::string_view text)
{
    std::size_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

SuggestionOptions parse_options(std::string_view text)
{
    SuggestionOptions options;
    auto words = shell_words(text);
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string_view word = words[i];
        std::string_view value;
        bool has_value = false;
        // `--column 2` and `--column=2` alike.
        if (auto equals = word.find('='); word.starts_with("--") && equals != std::string_view::npos) {
            value = word.substr(equals + 1);
            word = word.substr(0, equals);
            has_value = true;
        } else if (i + 1 < words.size()) {
            value = words[i + 1];
        }
        // Only a known option calls this, so only a known option uses up the word after it; the
        // word after an unknown option is looked at as a possible option itself. A known option at
        // the very end without a value is ignored.
        auto take = [&](auto&& apply) {
            if (!has_value) {
                if (i + 1 >= words.size())
                    return;
                ++i;
            }
            apply(value);
        };
        if (word == "--column") {
            // Columns count from 1, so 0 is ignored like text that is no number, and an earlier
            // valid value stays.
            take([&](std::string_view v) {
                if (auto n = parse_count(v); n && *n > 0)
                    options.column = *n;
            });
        } else if (word == "--delimiter") {
            take([&](std::string_view v) { options.delimiter = v; });
        } else if (word == "--header-lines" || word == "--header") {
            take([&](std::string_view v) {
                if (auto n = parse_count(v))
                    options.header_lines = *n;
            });
        } else if (word == "--map") {
            take([&](std::string_view v) { options.map = v; });
        }
    }
    return options;
}

}

std::vector<std::string> shell_words(std::string_view text)
{
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (is_blank(c)) {
            if (in_word)
                words.push_back(std::move(word));
            word.clear();
            in_word = false;
            ++i;
            continue;
        }
        // Set even before a quote that turns out to hold nothing, so `''` gives an empty word
        // instead of none. Pieces without a blank between them join: `a'b c'd` is the one word `ab
        // cd`.
        in_word = true;
        if (c == '\'') {
            auto close = text.find('\'', i + 1);
            auto end = close == std::string_view::npos ? text.size() : close;
            word += text.substr(i + 1, end - i - 1);
            i = close == std::string_view::npos ? text.size() : close + 1;
        } else if (c == '"') {
            ++i;
            while (i < text.size() && text[i] != '"') {
                // Before any other character the backslash is kept as text, so `"a\d"` keeps both
                // characters.
                if (text[i] == '\\' && i + 1 < text.size() && std::string_view("\"\\$`").find(text[i + 1]) != std::string_view::npos)
                    ++i;
                word += text[i++];
            }
            // Steps over the closing quote. After an unclosed one `i` ends up one past the size,
            // which the loop's `<` comparison allows for.
            ++i;
        } else if (c == '\\' && i + 1 < text.size()) {
            word += text[i + 1];
            i += 2;
        } else {
            word += c;
            ++i;
        }
    }
    if (in_word)
        words.push_back(std::move(word));
    return words;
}

// The first colon ends the name, so the command may hold colons of its own. From `b: git branch
// --- --column 2` come the name `b`, the command `git branch` and column 2.
std::optional<Suggestion> parse_suggestion(std::string_view text)
{
    auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto name = trim(text.substr(0, colon));
    if (name.empty() || name.find_first_of(" \t<>") != std::string_view::npos)
        return std::nullopt;
    std::string_view rest = text.substr(colon + 1);
    // navi's options follow ` --- `; a `---` inside a word is the command's.
    std::string_view options;
    // Looks for the first `---` with a blank or an end of the text on both sides, moving on one
    // character after each miss.
    for (std::size_t at = rest.find("---"); at != std::string_view::npos; at = rest.find("---", at + 1)) {
        bool starts = at == 0 || is_blank(rest[at - 1]);
        bool ends = at + 3 == rest.size() || is_blank(rest[at + 3]);
        if (starts && ends) {
            options = rest.substr(at + 3);
            rest = rest.substr(0, at);
            break;
        }
    }
    auto command = trim(rest);
    if (command.empty())
        return std::nullopt;
    return Suggestion { std::string(name), std::string(command), parse_options(options), {} };
}

Result<SuggestedChoices> suggested_choices(std::string_view output, const SuggestionOptions& options)
{
    std::optional<std::regex> delimiter;
    // The delimiter matters only when a column is asked for; without one it is not even compiled,
    // and a bad one goes unreported.
    if (options.column) {
        try {
            delimiter.emplace(options.delimiter.empty() ? std::string(kDefaultDelimiter) : options.delimiter, std::regex::ECMAScript);
        } catch (const std::regex_error&) {
            return Error { "the delimiter " + options.delimiter + " is no regular expression" };
        }
    }
    SuggestedChoices result;
    std::size_t index = 0;
    while (!output.empty() && result.choices.size() < kMaxSuggestedChoices) {
        auto newline = output.find('\n');
        std::string_view line = output.substr(0, newline);
        output.remove_prefix(newline == std::string_view::npos ? output.size() : newline + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // Counts lines as they were written, including empty ones, so the header is taken before
        // any line is filtered out.
        if (index++ < options.header_lines) {
            result.header.push_back(to_valid_utf8(line));
            continue;
        }
        if (trim(line).empty() || line.size() > kMaxChoiceLineBytes)
            continue;
        std::string text = to_valid_utf8(line);
        std::string value = text;
        if (delimiter) {
            value.clear();
            std::size_t column = 1;
            // The -1 asks for the parts between the matches. With the default delimiter, `a1  main
            // 3 days` has `main` as column 2. A line that starts with a match has an empty column
            // 1. The iterator points into `text`, which must therefore stay in place until the
            // loop is done.
            std::sregex_token_iterator part(text.begin(), text.end(), *delimiter, -1), end;
            for (; part != end; ++part, ++column) {
                if (column == *options.column) {
                    value = part->str();
                    break;
                }
            }
        }
        result.choices.push_back({ std::move(text), std::move(value) });
    }
    return result;
}

}
