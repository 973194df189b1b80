// What must hold for the one setting when the writer dies or the disk is
// full: settings.json reads back as a complete earlier or later value.

#include "settings.h"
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

AppHandle handle_for(const std::filesystem::path& home)
{
    return AppHandle(kIdentifier, DataDirRule::Linux, [home](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "HOME")
            return home.string();
        return std::nullopt;
    });
}

}

TEST(SettingsDurability, a_writer_killed_at_any_moment_leaves_the_old_or_the_new_folder)
{
    TempDir home;
    auto app = handle_for(home.path());
    // Long values make each write take longer, so kills land inside writes.
    const std::string kOld = "/old/" + std::string(20000, 'o');
    const std::string kNew = "/new/" + std::string(20000, 'n');
    set_projects_root(app, kOld);

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay_us(0, 3000);
    for (int round = 0; round < 300; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (unsigned i = 0;; ++i)
                set_projects_root(app, i % 2 ? kOld : kNew);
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
    if (::mount("tmpfs", home.path().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    struct Unmount {
        std::filesystem::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount { home.path() };

    auto app = handle_for(home.path());
    set_projects_root(app, "/kept");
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
    set_projects_root(app, "/lost/" + std::string(16000, 'z'));
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(get_projects_root(app), "/kept");
    // No temporary file is left behind in the full folder.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}
