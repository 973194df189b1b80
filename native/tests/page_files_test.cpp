/*
 * Checks the page that is embedded as compressed entries, and the tool that generates such tables.
 * The generated test_page table is compared with the fixture folder on disk, so each body must
 * decompress to exactly the original file. lookup gives a body or nothing for one key;
 * serve_page_file adds the fallbacks, the media type and the status. Small tables built by hand,
 * some from the fixture's own compressed bytes, reach the corrupt, oversized and missing cases.
 * The last tests run the tool as a separate process and look at its exit status, error text and
 * output files.
 */
#include "manifest/page_files.h"
#include "test_page.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace brindlewick {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// The fixtures are read from the source tree through the path the compiler saw, so the sources
// must still be there when the tests run.
const fs::path kSourceDir = fs::path(__FILE__).parent_path();
const fs::path kFixturePage = kSourceDir / "fixtures" / "page";

std::string fixture(std::string_view relative)
{
    return testing::read_file(kFixturePage / relative);
}

// The returned span owns nothing. An unknown key records a failure and gives an empty span, so the
// calling test carries on but cannot pass.
std::span<const std::uint8_t> compressed_entry(std::string_view key)
{
    for (const auto& file : test_page::page_files.files()) {
        if (file.key == key)
            return file.compressed;
    }
    ADD_FAILURE() << "no fixture entry " << key;
    return {};
}

TEST(PageFiles, the_tool_keys_every_file_of_the_folder_in_order)
{
    std::vector<std::string_view> keys;
    for (const auto& file : test_page::page_files.files())
        keys.push_back(file.key);
    EXPECT_THAT(keys, ::testing::ElementsAre("/about.html", "/assets/app.css", "/assets/app.js",
                          "/assets/app.js.map", "/docs/index.html", "/index.html"));
}

TEST(PageFiles, lookup_prepends_a_slash_and_normalises_nothing_else)
{
    struct Case {
        const char* path;
        const char* file; // nullptr: no entry
    };
    // A path without a leading slash gets one, so "index.html" finds "/index.html" and "" becomes
    // "/", which is no key. Case, dots, doubled slashes and trailing slashes are left alone and
    // therefore miss.
    const Case kCases[] = {
        { "/index.html", "index.html" },
        { "index.html", "index.html" },
        { "/assets/app.js", "assets/app.js" },
        { "assets/app.js", "assets/app.js" },
        { "/assets/app.js.map", "assets/app.js.map" },
        { "/docs/index.html", "docs/index.html" },
        { "/Index.html", nullptr },
        { "/assets/APP.js", nullptr },
        { "/./index.html", nullptr },
        { "/assets/../index.html", nullptr },
        { "//index.html", nullptr },
        { "/index.html/", nullptr },
        { "/assets", nullptr },
        { "/", nullptr },
        { "", nullptr },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        auto body = test_page::page_files.lookup(c.path);
        if (!c.file) {
            EXPECT_FALSE(body);
            continue;
        }
        ASSERT_TRUE(body);
        EXPECT_EQ(*body, fixture(c.file));
    }
}

TEST(PageFiles, serving_falls_back_to_html_then_folder_index_then_root_index)
{
    struct Case {
        const char* path;
        const char* file;
        const char* media_type;
    };
    // "/about" is no key, but "/about.html" is. "/docs" has neither, so "/docs/index.html"
    // answers. Whatever still misses gets the root index with status 200, and the media type
    // follows the file served: "/no-such-file.js" comes back as text/html.
    const Case kCases[] = {
        { "/index.html", "index.html", "text/html" },
        { "index.html", "index.html", "text/html" },
        { "/assets/app.js", "assets/app.js", "text/javascript" },
        { "/assets/app.css", "assets/app.css", "text/css" },
        { "/assets/app.js.map", "assets/app.js.map", "text/html" },
        { "/about", "about.html", "text/html" },
        { "/docs", "docs/index.html", "text/html" },
        { "/docs/", "docs/index.html", "text/html" },
        { "/", "index.html", "text/html" },
        { "", "index.html", "text/html" },
        { "/no-such-file.js", "index.html", "text/html" },
        { "/ASSETS/app.js", "index.html", "text/html" },
        { "/Index.html", "index.html", "text/html" },
        { "/assets/../assets/app.js", "index.html", "text/html" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        ServedFile served = serve_page_file(test_page::page_files, c.path);
        EXPECT_EQ(served.status, 200);
        EXPECT_EQ(served.media_type, c.media_type);
        EXPECT_EQ(served.body, fixture(c.file));
    }
}

TEST(PageFiles, media_types_follow_the_extension_of_the_last_segment)
{
    struct Case {
        const char* key;
        const char* media_type;
    };
    // Only the last extension of the last segment counts, so ".js.map" is not a script and the dot
    // in "/folder.js/readme" is ignored. "/.js" does count as a script, although
    // std::filesystem::path would report no extension for it. Extensions without a type of their
    // own, such as .json, give text/html.
    const Case kCases[] = {
        { "/index.html", "text/html" },
        { "/assets/index-D7R_U07g.js", "text/javascript" },
        { "/assets/index-8MjLNIAZ.css", "text/css" },
        { "/assets/index-D7R_U07g.js.map", "text/html" },
        { "/data.json", "text/html" },
        { "/README", "text/html" },
        { "/folder.js/readme", "text/html" },
        { "/.js", "text/javascript" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(media_type_for(c.key), c.media_type);
    }
}

TEST(PageFiles, an_entry_that_fails_to_decompress_counts_as_missing)
{
    std::span<const std::uint8_t> index = compressed_entry("/index.html");
    std::span<const std::uint8_t> script = compressed_entry("/assets/app.js");
    std::vector<std::uint8_t> with_trailing_bytes(script.begin(), script.end());
    // A whole stream followed by one extra byte must be refused too, so reaching the end of the
    // stream is not enough: the entry has to be used up exactly.
    with_trailing_bytes.push_back(0);
    const std::array<std::uint8_t, 6> garbage { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff };

    // The intact index is needed as the last fallback. Without it the damaged entries would answer
    // 404 instead of the index page.
    const PageFile files[] = {
        { "/index.html", index },
        { "/cut.js", script.first(script.size() / 2) },
        { "/trailing.js", with_trailing_bytes },
        { "/garbage.js", garbage },
        { "/empty.js", {} },
    };
    const PageFileTable table { files };

    for (const char* key : { "/cut.js", "/trailing.js", "/garbage.js", "/empty.js" }) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(table.lookup(key));
        ServedFile served = serve_page_file(table, key);
        EXPECT_EQ(served.status, 200);
        EXPECT_EQ(served.media_type, "text/html");
        EXPECT_EQ(served.body, fixture("index.html"));
    }
}

TEST(PageFiles, an_entry_that_decompresses_beyond_the_limit_counts_as_missing)
{
    // Brotli streams of 16 MiB of "A" and of one byte more: a few bytes that
    // would otherwise take any amount of memory.
    const std::array<std::uint8_t, 14> at_limit {
        0x9f, 0xff, 0xff, 0xff, 0xf8, 0x25, 0x82, 0xe2, 0xb1, 0x40, 0x20, 0xf7, 0xfe, 0x1f,
    };
    const std::array<std::uint8_t, 19> beyond_limit {
        0xcf, 0xff, 0xff, 0x7f, 0xf8, 0x25, 0x82, 0xe2, 0xb1, 0x40, 0x20, 0xf7, 0xfe, 0x1f, 0x00, 0x00, 0x01, 0x41, 0x03,
    };
    const PageFile files[] = { { "/at.js", at_limit }, { "/beyond.js", beyond_limit } };
    const PageFileTable table { files };

    auto at = table.lookup("/at.js");
    ASSERT_TRUE(at);
    // The limit is inclusive: 16 × 1024 × 1024 = 16777216 bytes are returned in full, and one byte
    // more makes the entry count as missing.
    EXPECT_EQ(*at, std::string(kMaxPageFileBytes, 'A'));
    EXPECT_FALSE(table.lookup("/beyond.js"));
}

TEST(PageFiles, a_table_without_index_html_answers_404_naming_the_path)
{
    const PageFile files[] = { { "/assets/app.js", compressed_entry("/assets/app.js") } };
    const PageFileTable table { files };

    ServedFile found = serve_page_file(table, "/assets/app.js");
    EXPECT_EQ(found.status, 200);
    EXPECT_EQ(found.body, fixture("assets/app.js"));

    // With no root index the last fallback misses as well, so the answer is plain text that
    // repeats the requested path.
    ServedFile missing = serve_page_file(table, "/nowhere/page");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.media_type, "text/plain");
    EXPECT_THAT(missing.body, HasSubstr("/nowhere/page"));

    // A corrupt "index.html" is as missing as an absent one.
    const std::array<std::uint8_t, 2> garbage { 0xff, 0xff };
    const PageFile corrupt_index[] = { { "/index.html", garbage } };
    EXPECT_EQ(serve_page_file(PageFileTable { corrupt_index }, "/index.html").status, 404);
}

TEST(PageFiles, the_default_window_icon_is_32_by_32_rgba_with_transparent_corners)
{
    const auto& icon = test_page::default_window_icon;
    // 32 × 32 pixels of 4 bytes make 4096. The size is asserted first because pixel() computes its
    // index without a bounds check.
    ASSERT_EQ(icon.size(), 4096u);
    // Pixels are stored row by row, so (31, 0) starts at byte 124 and (0, 31) at 31 × 32 × 4 =
    // 3968. Byte 3 of a pixel is its alpha.
    auto pixel = [&](std::size_t x, std::size_t y) { return &icon[(y * kIconSide + x) * 4]; };

    const std::pair<std::size_t, std::size_t> kCorners[] = { { 0, 0 }, { 31, 0 }, { 0, 31 }, { 31, 31 } };
    for (auto [x, y] : kCorners) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(pixel(x, y)[3], 0);
    }
    // The glyph's body, left of the marks: opaque blue-violet.
    const std::uint8_t* body = pixel(4, 16);
    EXPECT_EQ(body[3], 255);
    // The colour channels may differ by up to 4, so red passes from 75 to 83, while alpha must
    // match exactly.
    EXPECT_NEAR(body[0], 79, 4);
    EXPECT_NEAR(body[1], 74, 4);
    EXPECT_NEAR(body[2], 188, 4);
}

// The tool is a real program; these run it the way the build does.
class EmbedPageTool : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifdef BRINDLEWICK_EMBED_PAGE_TOOL
        m_tool = BRINDLEWICK_EMBED_PAGE_TOOL;
#else
        // The build puts the tool in native/tools beside native/tests.
        m_tool = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" / "embed_page";
#endif
        // Skipping in SetUp keeps the test body from running, so a missing tool shows as a skipped
        // test and not as a failed one.
        if (!fs::exists(m_tool))
            GTEST_SKIP() << "embed_page not found at " << m_tool;
    }

    // Runs the tool and gives its exit status; its standard error goes to `errors`.
    int run(const fs::path& dir, const fs::path& icon, std::string& errors)
    {
        // This file sits beside "out", not in it, because a refused run is recognised by "out" not
        // existing.
        fs::path error_file = m_temp / "stderr.txt";
        // The command goes through a shell, so each path is quoted to keep one with spaces
        // together as a single argument.
        std::string command = "'" + m_tool.string() + "' --dir '" + dir.string() + "' --icon '" + icon.string()
            + "' --namespace generated --out-header '" + (m_temp / "out/generated.h").string() + "' --out-source '"
            + (m_temp / "out/generated.cpp").string() + "' 2>'" + error_file.string() + "'";
        int status = std::system(command.c_str());
        errors = testing::read_file(error_file);
        // std::system returns a wait status, not the exit code: on Linux an exit code of 1 arrives
        // as 256. If the shell did not exit normally, the result is -1, which matches neither code
        // the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path m_tool;
    // Each test gets a new fixture object and so its own folder, but runs within one test share
    // it.
    testing::TempDir m_temp;
};

TEST_F(EmbedPageTool, writes_the_header_and_the_table_source)
{
    std::string errors;
    ASSERT_EQ(run(kFixturePage, kSourceDir / "../../icons/32x32.png", errors), 0) << errors;
    std::string header = testing::read_file(m_temp / "out/generated.h");
    EXPECT_THAT(header, HasSubstr("namespace brindlewick::generated {"));
    EXPECT_THAT(header, HasSubstr("extern const PageFileTable page_files;"));
    EXPECT_THAT(header, HasSubstr("extern const std::array<std::uint8_t, kIconBytes> default_window_icon;"));
    std::string source = testing::read_file(m_temp / "out/generated.cpp");
    // The arrays are numbered from zero in key order. The source map is the fourth key, after
    // about.html, app.css and app.js, hence kFile3.
    EXPECT_THAT(source, HasSubstr("{ \"/assets/app.js.map\", kFile3 },"));
}

TEST_F(EmbedPageTool, refuses_bad_input_without_writing_anything)
{
    fs::create_directory(m_temp / "empty");
    struct Case {
        const char* name;
        fs::path dir;
        fs::path icon;
        const char* message;
    };
    // Each row spoils one input and keeps the other valid, so the message can only come from the
    // check it names. A file that is no PNG and a file that is absent are expected to give the
    // same message.
    const Case kCases[] = {
        { "icon of another size", kFixturePage, kSourceDir / "../../icons/128x128.png", "it must be 32 x 32" },
        { "icon that is no PNG", kFixturePage, kFixturePage / "index.html", "cannot read icon" },
        { "missing icon", kFixturePage, m_temp / "none.png", "cannot read icon" },
        { "missing folder", m_temp / "none", kSourceDir / "../../icons/32x32.png", "does not exist" },
        { "empty folder", m_temp / "empty", kSourceDir / "../../icons/32x32.png", "holds no files" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string errors;
        EXPECT_EQ(run(c.dir, c.icon, errors), 1);
        EXPECT_THAT(errors, HasSubstr(c.message));
        // The output folder itself must not appear, so the tool has to check its input before
        // creating anything. As the rows share one folder, output from one row would make the
        // later ones fail too.
        EXPECT_FALSE(fs::exists(m_temp / "out"));
    }
}

}
}
