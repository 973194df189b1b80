#include "base/text.h"

#include <gtest/gtest.h>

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
