// What must hold for the one setting when the writer dies or the disk is
// full: settings.json reads back as a complete earlier or later value.

#include "config/settings.h"
#include "test_support.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace brindlewick;
using namespace brindlewick::testing;

namespace {

UserFolders handle_for(const std::filesystem::path& home)
{
    return app_with({ { "HOME", home.string() } });
}

// A small tmpfs mounted over a folder for one test, unmounted when the test
// ends. `mounted` is false (with errno set) where mounting is not allowed.
struct SmallTmpfs {
    SmallTmpfs(const std::filesystem::path& folder, const char* options)
        : path(folder)
        , mounted(::mount("tmpfs", folder.c_str(), "tmpfs", 0, options) == 0)
    {
    }
    ~SmallTmpfs()
    {
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
    }
    std::filesystem::path path;
    bool mounted;
};

}

TEST(SettingsDurability, a_writer_killed_at_any_moment_leaves_the_old_or_the_new_folder)
{
    TempDir home;
    auto app = handle_for(home.path());
    // Long values make each write take longer, so kills land inside writes.
    const std::string kOld = "/old/" + std::string(20000, 'o');
    const std::string kNew = "/new/" + std::string(20000, 'n');
    ASSERT_TRUE(set_projects_root(app, kOld).has_value());

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay_us(0, 3000);
    for (int round = 0; round < 300; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (unsigned i = 0;; ++i)
                (void)set_projects_root(app, i % 2 ? kOld : kNew);
        }
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        auto root = get_projects_root(app);
        ASSERT_TRUE(root == kOld || root == kNew) << "round " << round << ": " << (root ? root->substr(0, 40) : "absent");
    }
}

TEST(SettingsDurability, a_full_disk_keeps_the_earlier_content)
{
    TempDir home;
    SmallTmpfs tmpfs(home.path(), "size=64k");
    if (!tmpfs.mounted)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);

    auto app = handle_for(home.path());
    ASSERT_TRUE(set_projects_root(app, "/kept").has_value());
    auto file = home / ".local/share/dev.brindlewick.app/settings.json";
    std::string before = read_file(file);

    // Fill what is left of the file system.
    {
        std::FILE* filler = std::fopen((home / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) { }
        std::fclose(filler);
    }
    auto saved = set_projects_root(app, "/lost/" + std::string(16000, 'z'));
    ASSERT_FALSE(saved.has_value());
    EXPECT_NE(saved.error().message.find("No space left on device"), std::string::npos) << saved.error().message;
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(get_projects_root(app), "/kept");
    // No temporary file is left behind in the full folder.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(SettingsDurability, a_folder_that_takes_no_new_file_gets_settings_rewritten_in_place)
{
    TempDir home;
    SmallTmpfs tmpfs(home.path(), "size=64k,nr_inodes=32");
    if (!tmpfs.mounted)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);

    auto app = handle_for(home.path());
    std::FILE* filler = std::fopen((home / "filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    ASSERT_TRUE(set_projects_root(app, "/kept").has_value());
    auto file = home / ".local/share/dev.brindlewick.app/settings.json";
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // No inode left: the folder takes no new file, not even an empty one.
    for (int i = 0;; ++i) {
        std::FILE* extra = std::fopen((home / ("inode-" + std::to_string(i))).c_str(), "wb");
        if (!extra)
            break;
        std::fclose(extra);
    }
    auto saved = set_projects_root(app, "/rewritten/" + std::string(200, 'r'));
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(read_file(file), "{\n  \"projects_root\": \"/rewritten/" + std::string(200, 'r') + "\"\n}");
    ASSERT_TRUE(set_projects_root(app, "/short").has_value());
    EXPECT_EQ(read_file(file), "{\n  \"projects_root\": \"/short\"\n}");
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // No block left either: a text that needs more room than the file has
    // fails and leaves the file as it was.
    std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) { }
    std::fclose(filler);
    saved = set_projects_root(app, "/lost/" + std::string(16000, 'z'));
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message, "cannot save the settings to " + file.string() + ": No space left on device");
    EXPECT_EQ(read_file(file), "{\n  \"projects_root\": \"/short\"\n}");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}
