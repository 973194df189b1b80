/*
 * Checks the text helpers against tables of cases: lowering, error texts, JSON strings, one-line
 * texts, name suggestions, list splitting and glob matching. Each test loops over its cases and
 * puts the current one into the failure trace, so a failing row can be told from its neighbours.
 * The two lowering tests are linked: to_lower_full is held to fixed answers, and then serves as
 * the reference for append_lower_latin1.
 */
#include "base/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace brindlewick;

TEST(ToLowerFull, applies_the_default_full_mapping)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Rows that lowering one character at a time would get wrong: a sigma at the end of a word
    // takes its final form, while the one in ΣΑ does not, and İ grows into two code points, an i
    // and a combining dot.
    const Case kCases[] = {
        { "ABC", "abc" },
        { "ÉCLAIR", "éclair" },
        { "ΟΔΟΣ", "οδος" },
        { "ΣΑ", "σα" },
        { "İ", "i\u0307" },
        { "ẞ", "ß" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(to_lower_full(c.in), c.out);
    }
}

TEST(AppendLowerLatin1, lowers_as_icu_does_or_declines)
{
    // Every character from U+0080 to U+00FF, alone and amid ASCII capitals,
    // lowers as the full mapping does.
    for (char32_t c = 0x80; c <= 0xFF; ++c) {
        // Builds the two-byte UTF-8 form by hand. For U+00E9, 0xE9 >> 6 is 3, which gives the lead
        // byte C3, and 0xE9 & 0x3F is 0x29, which gives A9.
        std::string character { static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)) };
        for (const std::string& text : { character, "AB" + character + "Z" + character }) {
            SCOPED_TRACE(text);
            // Text already in the output has to survive, as the function appends and does not
            // assign.
            std::string out = "kept ";
            ASSERT_TRUE(append_lower_latin1(text, out));
            EXPECT_EQ(out, "kept " + to_lower_full(text));
        }
    }
    struct Case {
        const char* label;
        std::string in;
    };
    // Input the function must turn down as a whole. Several rows begin with characters it could
    // lower, such as the "ab" before a lone lead byte, so they also show that no partial result is
    // left in the output. The literal "\xC3" "A" is in two pieces because A is a hex digit and
    // would otherwise be read as part of the escape.
    const Case kDeclined[] = {
        { "Greek", "ΣΑ" },
        { "a capital that lowers to two characters", "İx" },
        { "three bytes", "a\u20ACb" },
        { "a lead byte at the end", "ab\xC3" },
        { "a lead byte before ASCII", "\xC3" "A" },
        { "a lone continuation byte", "a\x80" },
        { "an overlong form", "\xC0\xAF" },
    };
    for (const auto& c : kDeclined) {
        SCOPED_TRACE(c.label);
        std::string out = "kept";
        EXPECT_FALSE(append_lower_latin1(c.in, out));
        EXPECT_EQ(out, "kept");
    }
}

TEST(ErrorTextForPage, keeps_texts_whole_and_short)
{
    struct Case {
        const char* label;
        std::string in;
        std::string out;
    };
    // The two bytes of é lie on either side of the limit. It is dropped whole, which leaves
    // kMaxErrorTextBytes - 1 bytes of text. The three-byte ellipsis then comes on top, so the
    // result may be slightly longer than the limit.
    const std::string kLong = std::string(kMaxErrorTextBytes - 1, 'a') + "é" + "tail";
    // The length 36 is 25 bytes before the NUL, the NUL itself and 10 after it. Without it the
    // string would end at the NUL and the row would test nothing.
    const Case kCases[] = {
        { "plain", "command x not found", "command x not found" },
        { "NUL in a name", std::string("command get_projects_root\0 not found", 36), "command get_projects_root\uFFFD not found" },
        { "exactly the limit", std::string(kMaxErrorTextBytes, 'b'), std::string(kMaxErrorTextBytes, 'b') },
        { "cut before a split character", kLong, std::string(kMaxErrorTextBytes - 1, 'a') + "\u2026" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(error_text_for_page(c.in), c.out);
    }
}

TEST(AppendAnswerString, writes_json_strings_of_valid_utf8)
{
    struct Case {
        std::string_view text;
        std::string_view json;
    };
    const Case kCases[] = {
        { "git status", "\"git status\"" },
        { "say \"hi\"\\\n\tnow\r", "\"say \\\"hi\\\"\\\\\\n\\tnow\\r\"" },
        { std::string_view("a\0b\x1f", 4), "\"a\\u0000b\\u001f\"" },
        { "caf\xC3\xA9 \xE2\x86\x92", "\"caf\xC3\xA9 \xE2\x86\x92\"" },
        // An ill-formed byte becomes U+FFFD; the escapes after it still apply.
        { "a\xFF\"b", "\"a\xEF\xBF\xBD\\\"b\"" },
    };
    for (const Case& test : kCases) {
        SCOPED_TRACE(std::string(test.text));
        // The bracket stands for an answer already begun: it must stay in front of the appended
        // string.
        std::string out = "[";
        append_answer_string(out, test.text);
        EXPECT_EQ(out, "[" + std::string(test.json));
        // Checks the table itself, so that a wrong expected text cannot pass as valid JSON.
        EXPECT_TRUE(nlohmann::json::accept(std::string(test.json)));
    }
}

TEST(OneLineText, escapes_control_characters_and_bounds_the_length)
{
    struct Case {
        const char* label;
        std::string in;
        std::size_t limit;
        std::string out;
    };
    const std::string kHuge = std::string(10443, 'x');
    // The limit applies to the text after escaping, and the ellipsis counts towards it. With a
    // limit of 9, "abcdefgh" takes 8 places and the two characters of \n would make 10, so the
    // whole escape gives way to the mark.
    const Case kCases[] = {
        { "plain", "`editor` must be an array", 200, "`editor` must be an array" },
        { "a NUL no longer ends the line", std::string("key\0 = 1", 8), 200, "key\\0 = 1" },
        { "line breaks, tabs and escapes are spelt out", "a\nb\tc\x1b[31m\x7f", 200, "a\\nb\\tc\\x1b[31m\\x7f" },
        { "ill-formed bytes are replaced", "caf\xe9", 200, "caf\uFFFD" },
        { "exactly the limit", std::string(10, 'a'), 10, std::string(10, 'a') },
        { "one past: the mark takes the last place", std::string(11, 'a'), 10, std::string(9, 'a') + "\u2026" },
        { "characters are counted, not bytes", "ééééé", 5, "ééééé" },
        { "a cut never splits a character", "éééééé", 5, "éééé\u2026" },
        { "an escape is never cut in half", "abcdefgh\n", 9, "abcdefgh\u2026" },
        { "a value of kilobytes", kHuge, 200, std::string(199, 'x') + "\u2026" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(one_line_text(c.in, c.limit), c.out);
    }
}

TEST(ClosestName, names_a_likely_misspelling_and_nothing_else)
{
    constexpr std::string_view kKnown[] = { "terminal", "editor", "file_manager", "hotkey", "projects", "projects.roots", "projects.depth" };
    struct Case {
        std::string name;
        std::optional<std::string_view> out;
    };
    // Covers a missing letter, two letters swapped, a different case, a wrong or absent separator
    // and a letter too many. "projects.root" must give "projects.roots", one letter away, and not
    // the shorter "projects". Names that are unrelated, very short, empty or huge get no
    // suggestion.
    const Case kCases[] = {
        { "editr", "editor" },
        { "edtior", "editor" },
        { "Editor", "editor" },
        { "termnal", "terminal" },
        { "filemanager", "file_manager" },
        { "file-manager", "file_manager" },
        { "hotkeys", "hotkey" },
        { "projects.dpeth", "projects.depth" },
        { "projects.root", "projects.roots" },
        { "theme", std::nullopt },
        { "ed", std::nullopt },
        { "x", std::nullopt },
        { "", std::nullopt },
        { std::string(10000, 'e'), std::nullopt },
    };
    for (const auto& c : kCases) {
        // Cut to 20 characters so that the name of 10000 does not flood the failure message.
        SCOPED_TRACE(c.name.substr(0, 20));
        EXPECT_EQ(closest_name(c.name, kKnown), c.out);
    }
}

TEST(SplitList, gives_the_parts_between_separators_as_asked)
{
    using Parts = std::vector<std::string_view>;
    struct Case {
        std::string_view list;
        std::string_view separators;
        ListParts parts;
        Parts expected;
    };
    // With All, the number of parts is one more than the number of separators: the three colons in
    // "/usr/bin::/bin:" give four parts, and an empty list gives one empty part. Each character of
    // separators splits on its own, as the mix of spaces and tabs shows. Trimmed also drops parts
    // that are blank once trimmed.
    const Case kCases[] = {
        { "GNOME:Unity", ":", ListParts::NonEmpty, { "GNOME", "Unity" } },
        { ":a::b:", ":", ListParts::NonEmpty, { "a", "b" } },
        { "", ":", ListParts::NonEmpty, {} },
        { "/usr/bin::/bin:", ":", ListParts::All, { "/usr/bin", "", "/bin", "" } },
        { "", ":", ListParts::All, { "" } },
        { "emacs \t -nw", " \t", ListParts::NonEmpty, { "emacs", "-nw" } },
        { " git , shell,, ,x ", ",", ListParts::Trimmed, { "git", "shell", "x" } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.list));
        EXPECT_EQ(split_list(c.list, c.separators, c.parts), c.expected);
    }
}

TEST(GlobMatches, a_backslash_escapes_only_when_asked)
{
    struct Case {
        std::string_view pattern;
        std::string_view text;
        GlobEscapes escapes;
        bool matches;
    };
    // With Backslash, an escaped star or question mark matches only itself, and a backslash at the
    // end of the pattern stands for itself. With None, the backslash is an ordinary character and
    // the star after it stays a wildcard, so "\*" matches "\x" but not a bare "*".
    const Case kCases[] = {
        { "\\*", "*", GlobEscapes::Backslash, true },
        { "\\*", "x", GlobEscapes::Backslash, false },
        { "\\?", "x", GlobEscapes::Backslash, false },
        { "a\\", "a\\", GlobEscapes::Backslash, true },
        { "\\*", "\\x", GlobEscapes::None, true },
        { "\\*", "*", GlobEscapes::None, false },
        { "a*", "a*b", GlobEscapes::None, true },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + std::string(c.text));
        EXPECT_EQ(glob_matches(c.pattern, c.text, c.escapes), c.matches);
    }
}
