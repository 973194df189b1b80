/*
 * Checks that a path survives the trip to the page and back: valid UTF-8 goes unchanged, anything
 * else goes as a percent-escaped file URI that path_from_page turns back into the same bytes.
 */
#include "base/page_path.h"

#include <gtest/gtest.h>

using namespace brindlewick;

TEST(PagePath, a_path_that_is_not_utf8_travels_escaped_and_comes_back_as_its_bytes)
{
    struct Case {
        const char* label;
        std::string bytes;
        std::string page;
    };
    const Case kCases[] = {
        { "UTF-8 travels as it is", "/src/café 100% \"x\"", "/src/café 100% \"x\"" },
        { "Latin-1 is escaped", "/src/caf\xE9", "file:///src/caf%E9" },
        { "with it every byte a URI does not keep", "/a b/%\xFF/x~y_z-1.2", "file:///a%20b/%25%FF/x~y_z-1.2" },
        { "a truncated sequence", "/p/\xE2\x82", "file:///p/%E2%82" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(path_for_page(c.bytes), c.page);
        auto back = path_from_page(c.page);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.bytes);
    }
}

TEST(PagePath, an_escaped_path_that_does_not_read_is_refused)
{
    for (const char* text : { "file:///a%zz", "file:///a%2", "file:///a%00b", "file://relative/x", "file://" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(path_from_page(text));
    }
}
