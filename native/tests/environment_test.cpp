/*
 * Checks the class that sets environment variables for the program itself without overriding the
 * user's, and remembers which names it set. That memory is what for_child uses to leave the
 * program's own settings out of a child's environment. ScopedVariable puts each variable into a
 * known state before the class is tried on it.
 */
#include "base/environment.h"

#include "test_support.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace brindlewick;
using brindlewick::testing::ScopedVariable;

TEST(OwnEnvironment, sets_only_what_the_user_has_not)
{
    struct Case {
        const char* label;
        const char* users_value; // nullptr: not set
        bool set_here;
        const char* value_after;
    };
    // A variable set to an empty string counts as set: getenv returns "" for it rather than null,
    // and the default must not replace it.
    const Case kCases[] = {
        { "not set", nullptr, true, "disable" },
        { "set by the user", "gles", false, "gles" },
        { "set by the user to nothing", "", false, "" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        ScopedVariable variable("BRINDLEWICK_TEST_GL", c.users_value);
        // A new object for each row, since names remembered from the first row would make
        // contains() true in the later ones.
        OwnEnvironment own;
        EXPECT_EQ(own.set_default("BRINDLEWICK_TEST_GL", "disable"), c.set_here);
        EXPECT_STREQ(std::getenv("BRINDLEWICK_TEST_GL"), c.value_after);
        EXPECT_EQ(own.contains("BRINDLEWICK_TEST_GL"), c.set_here);
        // Asking again changes nothing, also when the program set it itself.
        EXPECT_FALSE(own.set_default("BRINDLEWICK_TEST_GL", "other"));
        EXPECT_STREQ(std::getenv("BRINDLEWICK_TEST_GL"), c.value_after);
    }
}

TEST(OwnEnvironment, refuses_names_that_are_not_names)
{
    // An empty name or one with "=" cannot be a variable name, as "=" separates name from value in
    // an entry.
    OwnEnvironment own;
    EXPECT_FALSE(own.set_default("", "x"));
    EXPECT_FALSE(own.set_default("A=B", "x"));
    EXPECT_FALSE(own.contains(""));
}

TEST(OwnEnvironment, a_child_gets_the_environment_less_what_the_program_set)
{
    ScopedVariable gl("BRINDLEWICK_TEST_GL", nullptr);
    ScopedVariable device("BRINDLEWICK_TEST_DEVICE", "/dev/dri/card0");
    OwnEnvironment own;
    ASSERT_TRUE(own.set_default("BRINDLEWICK_TEST_GL", "disable"));
    // The user's value stands, so this name is not remembered and its entry must reach the child
    // below.
    ASSERT_FALSE(own.set_default("BRINDLEWICK_TEST_DEVICE", "/dev/null"));

    // Laid out like environ: "NAME=value" strings closed by a null pointer, which marks the end of
    // the list.
    const char* environment[] = {
        "HOME=/home/ann",
        "BRINDLEWICK_TEST_GL=disable",
        "BRINDLEWICK_TEST_GL_EXTRA=kept", // only the exact name is left out
        "BRINDLEWICK_TEST_DEVICE=/dev/dri/card0",
        "BRINDLEWICK_TEST_GL", // an entry without a value
        "=odd",
        nullptr,
    };
    // The order of the kept entries is compared too. The bare name without "=" is dropped like the
    // full entry, while "=odd" stays.
    EXPECT_EQ(own.for_child(environment),
        (std::vector<std::string> { "HOME=/home/ann", "BRINDLEWICK_TEST_GL_EXTRA=kept", "BRINDLEWICK_TEST_DEVICE=/dev/dri/card0", "=odd" }));
    EXPECT_TRUE(own.for_child(nullptr).empty());
}
