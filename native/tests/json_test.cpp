/*
 * Runs tables of texts through measure_json and append_answer_string and compares each result with
 * values written out by hand. The first table gives depth, entry count and, where a maximum cuts
 * the text, the shorter document that the cut and its closer must make up. The second has
 * nlohmann::json read the written string back, so the writer is checked against an independent
 * parser.
 */
#include "base/json_shape.h"
#include "base/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>

using namespace brindlewick;

TEST(JsonShape, measures_depth_and_entries_without_parsing)
{
    struct Case {
        const char* label;
        std::string text;
        std::size_t max_entries;
        std::size_t depth;
        std::size_t entries;
        std::optional<std::string> kept; // the text cut to max_entries, closed
    };
    // The largest std::size_t, a maximum no row can reach, so shape.cut must stay empty.
    const std::size_t all = static_cast<std::size_t>(-1);
    const Case kCases[] = {
        { "an empty text", "", all, 0, 0, std::nullopt },
        { "an empty array", "[ ]", all, 1, 0, std::nullopt },
        { "entries of each kind", R"([1, "a", {"k": [2]}, [3], true, null])", all, 3, 6, std::nullopt },
        { "the members of an object", R"({"a": 1, "b": {"c": 2}})", all, 2, 2, std::nullopt },
        { "brackets and commas inside strings do not count", R"(["[[[", "a,b", "\"]", "\\"])", all, 1, 4, std::nullopt },
        { "a scalar at the top", "42", all, 0, 0, std::nullopt },
        { "the depth stops counting past the limit", std::string(1'000'000, '['), all, kMaxJsonDepth + 1, 1, std::nullopt },
        { "as deep as allowed", std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), all, kMaxJsonDepth, 1, std::nullopt },
        { "entries past the maximum are cut at the comma", R"([{"a": 1}, {"b": [2, 3]}, {"c": 4}])", 2, 3, 3, R"([{"a": 1}, {"b": [2, 3]}])" },
        { "an object is cut as well", R"({"a": 1, "b": 2, "c": 3})", 1, 1, 3, R"({"a": 1})" },
        { "no entry kept", "[1, 2]", 0, 1, 2, "[]" },
        { "an unclosed string runs to the end", R"(["a, [[[)", all, 1, 1, std::nullopt },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        JsonShape shape = measure_json(c.text, c.max_entries);
        EXPECT_EQ(shape.depth, c.depth);
        // The limit itself still passes: kMaxJsonDepth is allowed, kMaxJsonDepth + 1 is too deep.
        EXPECT_EQ(shape.too_deep(), c.depth > kMaxJsonDepth);
        // Entries count only for a text within the depth limit, so the 1 in the row of a million
        // brackets is not compared.
        if (!shape.too_deep()) {
            EXPECT_EQ(shape.entries, c.entries);
        }
        // Must stop the test on a mismatch, as *shape.cut is read below.
        ASSERT_EQ(shape.cut.has_value(), c.kept.has_value());
        if (c.kept) {
            // With a maximum of 2, the text up to the comma after the second object plus the
            // closer gives [{"a": 1}, {"b": [2, 3]}]. With 0 the two parts join to [].
            EXPECT_EQ(c.text.substr(0, *shape.cut) + shape.closer, *c.kept);
        }
    }
}

TEST(AnswerString, writes_any_bytes_as_a_json_string_that_reads_back)
{
    struct Case {
        const char* label;
        std::string text;
        std::string written;
        std::string read_back;
    };
    // The length 15 keeps the zero byte and the h after it, where a plain literal would end.
    // "a\xFF" "b" is split because b is a hex digit and would be read into the escape.
    const Case kCases[] = {
        { "plain text", "git status", R"("git status")", "git status" },
        { "quotes and backslashes", R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")", R"(say "hi" \ bye)" },
        { "control characters", std::string("a\nb\tc\rd\be\ff\x01g\0h", 15), R"("a\nb\tc\rd\be\ff\u0001g\u0000h")",
            std::string("a\nb\tc\rd\be\ff\x01g\0h", 15) },
        { "valid UTF-8 is kept", "caf\xC3\xA9 \xE2\x86\x92", "\"caf\xC3\xA9 \xE2\x86\x92\"", "caf\xC3\xA9 \xE2\x86\x92" },
        { "invalid UTF-8 is repaired", "a\xFF" "b\xC3", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        // The x shows that the call appends to what is there; substr(1) drops it before parsing.
        std::string out = "x";
        append_answer_string(out, c.text);
        EXPECT_EQ(out, "x" + c.written);
        // With exceptions off, a text that does not parse gives a discarded value, which fails
        // is_string().
        auto parsed = nlohmann::json::parse(out.substr(1), nullptr, false);
        ASSERT_TRUE(parsed.is_string());
        EXPECT_EQ(parsed.get<std::string>(), c.read_back);
    }
}
