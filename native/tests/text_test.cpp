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

TEST(ErrorTextForPage, keeps_texts_whole_and_short)
{
    struct Case {
        const char* label;
        std::string in;
        std::string out;
    };
    const std::string kLong = std::string(kMaxErrorTextBytes - 1, 'a') + "é" + "tail";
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
        std::string out = "[";
        append_answer_string(out, test.text);
        EXPECT_EQ(out, "[" + std::string(test.json));
        EXPECT_TRUE(nlohmann::json::accept(std::string(test.json)));
    }
}
