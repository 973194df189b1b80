/*
 * Checks the list of pinned paths, from its JSON text to the file in the state folder. parse_pins
 * keeps the usable paths in order, read_pins applies it to the file, and set_pinned changes the
 * list, writes it back and returns the result. A file that cannot be used counts as an empty list,
 * while a failed write is reported.
 */
#include "projects/pins.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace brindlewick;
using namespace brindlewick::testing;

using Paths = std::vector<std::string>;

TEST(Pins, reads_a_list_of_paths_and_leaves_out_anything_else)
{
    std::string many = "[";
    for (std::size_t i = 0; i < kMaxPins + 5; ++i)
        many += (i ? ",\"/p/" : "\"/p/") + std::to_string(i) + "\"";
    many += "]";
    struct Case {
        const char* label;
        std::string text;
        std::size_t size;
        Paths first;
    };
    const Case kCases[] = {
        { "two pins", R"(["/p/b", "/p/a"])", 2, { "/p/b", "/p/a" } },
        { "a path given twice counts once", R"(["/p/a", "/p/b", "/p/a"])", 2, { "/p/a", "/p/b" } },
        { "a long list keeps its first", many, kMaxPins, { "/p/0" } },
        { "an empty list", "[]", 0, {} },
        { "not JSON", "[\"/p/a\"", 0, {} },
        { "an object", R"({"path": "/p/a"})", 0, {} },
        { "a number among the paths", R"(["/p/a", 3])", 1, { "/p/a" } },
        { "an empty path", R"([""])", 0, {} },
        { "a NUL in a path", R"(["/p/a\u0000b"])", 0, {} },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        auto pins = parse_pins(c.text);
        EXPECT_EQ(pins.size(), c.size);
        // Compares only as many pins as the case names, so the long list needs just /p/0 here and
        // leaves the rest to the size check.
        EXPECT_TRUE(std::equal(c.first.begin(), c.first.end(), pins.begin())) << (pins.empty() ? "" : pins.front());
    }
}

TEST(Pins, are_kept_in_the_state_folder_and_survive_a_reopen)
{
    TempDir home;
    auto app = app_with({ { "HOME", home.path().string() } });
    EXPECT_EQ(read_pins(app), Paths {});
    ASSERT_EQ(*pins_path(app), home / ".local/state/brindlewick/pins.json");

    EXPECT_EQ(*set_pinned(app, "/work/api", true), (Paths { "/work/api" }));
    EXPECT_EQ(*set_pinned(app, "/work/web", true), (Paths { "/work/api", "/work/web" }));
    EXPECT_EQ(*set_pinned(app, "/work/api", true), (Paths { "/work/api", "/work/web" })) << "pinned twice stays once";
    // A second app with the same HOME can know the pins only from the file.
    EXPECT_EQ(read_pins(app_with({ { "HOME", home.path().string() } })), (Paths { "/work/api", "/work/web" }));
    EXPECT_EQ(*set_pinned(app, "/work/api", false), (Paths { "/work/web" }));
    EXPECT_EQ(*set_pinned(app, "/work/gone", false), (Paths { "/work/web" }));
    EXPECT_EQ(parse_pins(read_file(*pins_path(app))), (Paths { "/work/web" }));

    struct stat status {};
    ASSERT_EQ(::stat(pins_path(app)->c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(Pins, a_hostile_file_reads_as_empty_and_is_replaced_whole)
{
    TempDir state;
    auto app = app_with({ { "HOME", "/nonexistent" }, { "XDG_STATE_HOME", state.path().string() } });
    auto path = *pins_path(app);
    std::filesystem::create_directories(path.parent_path());

    // Larger than any list of pins: not even read.
    write_file(path, "[\"/p/a\"" + std::string(kMaxPinsFileBytes, ' ') + "]");
    // The text is well-formed JSON with one pin, so only its size, eight bytes over
    // kMaxPinsFileBytes, makes it read as empty.
    EXPECT_EQ(read_pins(app), Paths {});
    // A folder, or a FIFO that no one writes to, in its place.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_EQ(read_pins(app), Paths {});
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // A plain open of a FIFO for reading waits for a writer, so a read_pins that did this would
    // hang here instead of failing.
    EXPECT_EQ(read_pins(app), Paths {});
    // Has to go before the next write_file, as opening a FIFO for writing can wait for a reader.
    std::filesystem::remove(path);

    write_file(path, "{broken");
    EXPECT_EQ(*set_pinned(app, "/work/api", true), (Paths { "/work/api" }));
    EXPECT_EQ(read_pins(app), (Paths { "/work/api" }));

    // Where the folder cannot be made, the pin fails with the reason and nothing changes.
    TempDir blocked;
    // A regular file under the folder's name stops its creation whatever rights the test runs
    // with.
    write_file(blocked / "brindlewick", "a file where the folder belongs");
    auto refused = set_pinned(app_with({ { "HOME", "/nonexistent" }, { "XDG_STATE_HOME", blocked.path().string() } }), "/work/api", true);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message.find(blocked.path().string()), std::string::npos) << refused.error().message;
}
