/*
 * Checks how starting at login is kept as a desktop entry file: the text its Exec line gets, what
 * switching the setting on or off does to the file, and which entries count as on. handle_for
 * points the application's folders into a temporary one, so no test touches the real home.
 * set_start_at_login changes the file and starts_at_login reads the state back from it.
 */
#include "desktop/autostart.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace brindlewick;
using namespace brindlewick::testing;

namespace {

// The lookup reports all names but these two as unset, so the environment of the test run cannot
// leak in. `config` has no leading dot, so a path below it shows that XDG_CONFIG_HOME was used and
// not the usual .config under HOME.
UserFolders handle_for(const TempDir& home)
{
    std::string config = (home / "config").string();
    return UserFolders(kIdentifier, DataDirRule::Linux, [home = home.path().string(), config](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "HOME")
            return home;
        if (std::string_view(name) == "XDG_CONFIG_HOME")
            return config;
        return std::nullopt;
    });
}

}

TEST(Autostart, exec_is_the_installed_name_or_this_program_s_path)
{
    TempDir folder;
    auto bin = folder / "bin";
    auto build = folder / "build dir";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(build);
    write_file(bin / "brindlewick", "");
    write_file(build / "brindlewick", "");
    write_file(folder / "plain", "");
    // The link and its target differ as text, so the linked case passes only if the comparison
    // follows links.
    std::filesystem::create_symlink(bin / "brindlewick", folder / "linked");

    struct Case {
        const char* label;
        std::filesystem::path program;
        std::optional<std::filesystem::path> installed;
        std::string expected;
    };
    // The last row is escaped twice, by the Exec quoting rule and by the rule for strings in entry
    // files: a quote becomes two backslashes and a quote, and one backslash becomes four. A per
    // cent sign is doubled because a single one starts a field code.
    const Case kCases[] = {
        { "installed", bin / "brindlewick", bin / "brindlewick", "brindlewick" },
        { "installed, reached through a link", folder / "linked", bin / "brindlewick", "brindlewick" },
        { "build folder, another one installed", folder / "plain", bin / "brindlewick", (folder / "plain").string() },
        { "build folder, none installed", folder / "plain", std::nullopt, (folder / "plain").string() },
        { "a path with a space is quoted", build / "brindlewick", std::nullopt, "\"" + (build / "brindlewick").string() + "\"" },
        { "quote, dollar, backslash and per cent", "/x/a\"b$c\\d%e", std::nullopt, "\"/x/a\\\\\"b\\\\$c\\\\\\\\d%%e\"" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(autostart_exec(c.program, c.installed), c.expected);
    }
}

TEST(Autostart, the_entry_file_is_the_setting)
{
    TempDir home;
    auto app = handle_for(home);
    auto path = autostart_entry_path(app);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, home / "config/autostart/brindlewick.desktop");
    EXPECT_FALSE(starts_at_login(app));

    ASSERT_TRUE(set_start_at_login(app, StartAtLogin::On, "brindlewick").has_value());
    EXPECT_EQ(read_file(*path),
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Brindlewick\n"
        "Comment=Shell command snippets and your projects, from the system tray\n"
        "Exec=brindlewick\n"
        "Icon=brindlewick\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n");
    // A new handle sees the change too, so the state comes from the file and not from the object
    // that wrote it.
    EXPECT_TRUE(starts_at_login(handle_for(home)));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path->parent_path()), {}), 1) << "no temporary file is left";

    ASSERT_TRUE(set_start_at_login(app, StartAtLogin::Off, "brindlewick").has_value());
    EXPECT_FALSE(std::filesystem::exists(*path));
    EXPECT_FALSE(starts_at_login(app));
    EXPECT_TRUE(set_start_at_login(app, StartAtLogin::Off, "brindlewick").has_value()) << "already off";
}

TEST(Autostart, an_entry_marked_hidden_or_not_a_file_is_off)
{
    struct Case {
        const char* label;
        bool folder;
        std::string content;
        bool expected;
    };
    const Case kCases[] = {
        { "user's own entry", false, "[Desktop Entry]\nExec=/opt/b/brindlewick\n", true },
        { "hidden", false, "[Desktop Entry]\nExec=brindlewick\nHidden=true\n", false },
        { "a folder", true, "", false },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        TempDir home;
        auto app = handle_for(home);
        auto path = *autostart_entry_path(app);
        // The folder row puts a directory at the entry's own path; the others need its parent
        // before the file can be written.
        std::filesystem::create_directories(c.folder ? path : path.parent_path());
        if (!c.folder)
            write_file(path, c.content);
        EXPECT_EQ(starts_at_login(app), c.expected);
    }
}

TEST(Autostart, a_folder_that_cannot_be_made_is_an_error_with_the_reason)
{
    TempDir home;
    // A regular file in the place of the config folder makes creating the folder below it fail
    // whatever the user's permissions are.
    write_file(home / "config", "not a folder");
    auto app = handle_for(home);
    auto written = set_start_at_login(app, StartAtLogin::On, "brindlewick");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "cannot change " + (home / "config/autostart/brindlewick.desktop").string() + ": Not a directory");
}
