#include "history/atuin_history.h"
#include "history/history_file.h"
#include "base/text.h"
#include "history/secret_patterns.h"
#include "history/shell_history.h"
#include "test_support.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace brindlewick;
using namespace brindlewick::testing;
namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures" / "history";

std::vector<HistoryLine> lines_of(const HistorySource& source)
{
    std::vector<const HistoryLine*> pointers;
    source.append_lines(pointers);
    std::vector<HistoryLine> lines;
    for (const HistoryLine* line : pointers)
        lines.push_back(*line);
    return lines;
}

std::vector<std::string> commands_of(const HistorySource& source)
{
    std::vector<std::string> commands;
    for (const HistoryLine& line : lines_of(source))
        commands.push_back(line.command);
    return commands;
}

void append_file(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
}

// An atuin database as atuin makes it, with rows of (command, seconds).
class AtuinDatabase {
public:
    explicit AtuinDatabase(const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        EXPECT_EQ(sqlite3_open(path.c_str(), &m_database), SQLITE_OK);
        run("CREATE TABLE history (id TEXT PRIMARY KEY, timestamp INTEGER NOT NULL, duration INTEGER NOT NULL, exit INTEGER NOT NULL,"
            " command TEXT NOT NULL, cwd TEXT NOT NULL, session TEXT NOT NULL, hostname TEXT NOT NULL, deleted_at INTEGER)");
    }
    ~AtuinDatabase() { sqlite3_close(m_database); }

    void add(const std::string& command, std::int64_t seconds, bool deleted = false)
    {
        static int id = 0;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_database, "INSERT INTO history VALUES (?1, ?2, 0, 0, ?3, '/', 's', 'h', ?4)", -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, std::to_string(++id).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 2, seconds * 1'000'000'000);
        sqlite3_bind_text(statement, 3, command.c_str(), -1, SQLITE_TRANSIENT);
        if (deleted)
            sqlite3_bind_int64(statement, 4, seconds);
        else
            sqlite3_bind_null(statement, 4);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    }

    void run(const char* sql) { EXPECT_EQ(sqlite3_exec(m_database, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

private:
    sqlite3* m_database = nullptr;
};

}

TEST(HistoryFile, reads_each_shells_file)
{
    struct Case {
        const char* file;
        Shell shell;
        std::vector<HistoryLine> expected;
    };
    const Case kCases[] = {
        { "bash_history", Shell::Bash, { { "ls -la", 0 }, { "git status", 0 }, { "cd ~/src", 0 }, { "git status", 0 } } },
        // The token's line is left out; the loop's lines are one command.
        { "bash_history_timed", Shell::Bash,
            { { "git status", 1700000000 }, { "for f in *.txt; do\n  echo \"$f\"\ndone", 1700000100 }, { "make test", 1700000300 } } },
        // The metafied arrow is put back; the password's line is left out.
        { "zsh_history", Shell::Zsh,
            { { "git status", 1700000000 }, { "for f in *.txt; do\n  echo \"$f\"\ndone", 1700000100 }, { "echo \u2192", 1700000200 }, { "plain command", 0 } } },
        // The escapes are undone; the Authorization header's line is left out.
        { "fish_history", Shell::Fish, { { "git status", 1700000000 }, { "echo \"a\\b\"\necho two", 1700000100 }, { "git status", 1700000300 } } },
    };
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.file);
        HistoryFile file(kFixtures / test.file, test.shell);
        EXPECT_TRUE(file.refresh());
        EXPECT_EQ(lines_of(file), test.expected);
        EXPECT_FALSE(file.refresh());
    }
}

TEST(HistoryFile, reads_only_what_was_appended_and_nothing_when_unchanged)
{
    TempDir home;
    auto path = home / "history";
    std::string first;
    for (int i = 0; i < 200; ++i)
        first += ": 17000000" + std::to_string(10 + i % 90) + ":0;echo " + std::to_string(i) + "\n";
    write_file(path, first);
    HistoryFile file(path, Shell::Zsh);
    ASSERT_TRUE(file.refresh());
    EXPECT_EQ(file.bytes_read(), first.size());
    EXPECT_EQ(lines_of(file).size(), 200u);

    EXPECT_FALSE(file.refresh());
    EXPECT_EQ(file.bytes_read(), first.size());

    // The appended command, and the few bytes before it that tell a file
    // that grew from one rewritten, are all that is read.
    const std::string added = ": 1700000500:0;make test\n";
    append_file(path, added);
    ASSERT_TRUE(file.refresh());
    EXPECT_LE(file.bytes_read(), first.size() + added.size() + 64);
    EXPECT_EQ(lines_of(file).back(), (HistoryLine { "make test", 1700000500 }));
    EXPECT_EQ(lines_of(file).size(), 201u);
}

TEST(HistoryFile, an_entry_split_between_two_reads_is_read_whole)
{
    struct Case {
        const char* label;
        Shell shell;
        std::string first;
        std::string rest;
        std::vector<HistoryLine> after_first;
        std::vector<HistoryLine> after_rest;
    };
    const Case kCases[] = {
        { "a line still being written", Shell::Bash, "ls\ngit sta", "tus\n", { { "ls", 0 } }, { { "ls", 0 }, { "git status", 0 } } },
        { "a zsh command continued in the next part", Shell::Zsh, ": 1:0;echo a\\\n", "b\n", { { "echo a", 1 } }, { { "echo a\nb", 1 } } },
        { "fish's time in the next part", Shell::Fish, "- cmd: ls\n", "  when: 7\n- cmd: pwd\n", { { "ls", 0 } }, { { "ls", 7 }, { "pwd", 0 } } },
        { "a bash command of several lines", Shell::Bash, "#5\nfor x in 1; do\n", "  echo\ndone\n#6\nls\n", { { "for x in 1; do", 5 } },
            { { "for x in 1; do\n  echo\ndone", 5 }, { "ls", 6 } } },
    };
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.label);
        TempDir home;
        write_file(home / "history", test.first);
        HistoryFile file(home / "history", test.shell);
        file.refresh();
        EXPECT_EQ(lines_of(file), test.after_first);
        append_file(home / "history", test.rest);
        EXPECT_TRUE(file.refresh());
        EXPECT_EQ(lines_of(file), test.after_rest);
    }
}

TEST(HistoryFile, a_rewritten_file_is_read_again_from_its_start)
{
    TempDir home;
    auto path = home / "history";
    write_file(path, "one\ntwo\nthree\n");
    HistoryFile file(path, Shell::Bash);
    file.refresh();

    // Trimmed by the shell through a new file renamed over the old one.
    write_file(home / "new", "three\nfour\n");
    fs::rename(home / "new", path);
    EXPECT_TRUE(file.refresh());
    EXPECT_EQ(commands_of(file), (std::vector<std::string> { "three", "four" }));

    // Rewritten in place, longer than before: the bytes before the end of
    // the last read differ, so the file is read whole again.
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "five\nsix\nseven\neight\n";
    }
    EXPECT_TRUE(file.refresh());
    EXPECT_EQ(commands_of(file), (std::vector<std::string> { "five", "six", "seven", "eight" }));

    // Cut shorter in place.
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "nine\n";
    }
    EXPECT_TRUE(file.refresh());
    EXPECT_EQ(commands_of(file), (std::vector<std::string> { "nine" }));

    fs::remove(path);
    EXPECT_TRUE(file.refresh());
    EXPECT_TRUE(lines_of(file).empty());
}

TEST(HistoryFile, only_regular_files_are_read)
{
    TempDir home;
    ASSERT_EQ(::mkfifo((home / "fifo").c_str(), 0600), 0);
    fs::create_directory(home / "folder");
    for (const char* name : { "fifo", "folder", "missing" }) {
        SCOPED_TRACE(name);
        HistoryFile file(home / name, Shell::Bash);
        EXPECT_FALSE(file.refresh());
        EXPECT_TRUE(lines_of(file).empty());
        EXPECT_EQ(file.bytes_read(), 0u);
    }
}

TEST(HistoryFile, keeps_the_newest_entries_of_a_long_history)
{
    TempDir home;
    std::string text;
    const std::size_t total = kMaxHistoryEntries + 10;
    for (std::size_t i = 0; i < total; ++i)
        text += "echo " + std::to_string(i) + "\n";
    write_file(home / "history", text);
    HistoryFile file(home / "history", Shell::Bash);
    file.refresh();
    auto commands = commands_of(file);
    ASSERT_EQ(commands.size(), kMaxHistoryEntries);
    EXPECT_EQ(commands.front(), "echo 10");
    EXPECT_EQ(commands.back(), "echo " + std::to_string(total - 1));

    // An overlong command is no command to offer.
    append_file(home / "history", std::string(kMaxHistoryCommandBytes + 1, 'x') + "\nls\n");
    file.refresh();
    EXPECT_EQ(commands_of(file).back(), "ls");
    EXPECT_EQ(commands_of(file).size(), kMaxHistoryEntries);
}

TEST(SecretPatterns, commands_that_hold_secrets_are_told_apart)
{
    struct Case {
        std::string command;
        std::string_view secret; // empty: offered
    };
    const Case kCases[] = {
        { "git push https://github.com/me/app", "" },
        { "curl -H 'X-Token: ghp_0123456789abcdefghijklmnopqrstuvwxyzAB' api.github.com", "access token" },
        { "gh auth login --with-token github_pat_11ABCDEFG0123456789_abcdefghij", "access token" },
        { "git clone https://oauth2:glpat-AbCdEfGhIjKlMnOpQrSt@gitlab.com/x.git", "access token" },
        { "SLACK=xoxb-1234567890-abcdefghij slack-cli send", "access token" },
        { "aws configure set aws_access_key_id AKIAIOSFODNN7EXAMPLE", "access token" },
        { "OPENAI_API_KEY=sk-proj-abcdefghij0123456789XYZ python app.py", "access token" },
        { "curl -u sk_live_4eC39HqLyjWDarjtT1zdp7dc: https://api.stripe.com", "access token" },
        { "http get api.example.com token==eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U", "JSON Web Token" },
        { "psql postgres://db/app?password=hunter2", "password value" },
        { "PASSWORD=hunter2 ./deploy.sh", "password value" },
        { "mysql -u root --password=hunter2", "password option" },
        { "mysql -u root --password hunter2", "password option" },
        { "curl -H 'authorization: Basic dXNlcjpwYXNz' example.com", "Authorization header" },
        { "git clone https://me:s3cret@example.com/repo.git", "password in a URL" },
        { "export X_TOKEN=3f9aK2mQ8zL1vB7n", "secret assignment" },
        { "export GITHUB_SECRET='a8F3kLm2Qz9xW1pR'", "secret assignment" },
        { "echo '-----BEGIN OPENSSH PRIVATE KEY-----' > key", "private key" },
        // Near misses that are everyday commands.
        { "git checkout desk-abcdefghijklmnopqrstuvwxyz", "" },
        { "echo AKIA is how AWS key ids start", "" },
        { "docker login --password-stdin registry.example.com", "" },
        { "export PATH=$PATH:/usr/local/bin:/home/me/.local/bin", "" },
        { "export GH_TOKEN=$(pass show github)", "" },
        { "export AUTH_MODE=development", "" },
        { "grep -r password= src/", "" },
        { "git log --author=me@example.com", "" },
        { "ssh git@github.com", "" },
    };
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.command);
        EXPECT_EQ(secret_in(test.command), test.secret);
    }
}

TEST(IgnorePattern, matches_the_whole_command_as_histignore_does)
{
    struct Case {
        std::string_view pattern;
        std::string_view command;
        bool matches;
    };
    const Case kCases[] = {
        { "ls", "ls", true },
        { "ls", "ls -la", false },
        { "ls*", "ls -la", true },
        { "*secret*", "cat ~/secret.txt", true },
        { "*secret*", "cat ~/public.txt", false },
        { "git ?ush", "git push", true },
        { "git ?ush", "git pull", false },
        { "a*b*c", "a-b-b-c", true },
        { "a*b*c", "a-b-b-d", false },
        { "\\*", "*", true },
        { "\\*", "x", false },
        { "*", "", true },
        { "**********x", std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), false },
    };
    for (const Case& test : kCases) {
        SCOPED_TRACE(std::string(test.pattern) + " / " + std::string(test.command));
        EXPECT_EQ(glob_matches(test.pattern, test.command, GlobEscapes::Backslash), test.matches);
    }
}

TEST(AtuinHistory, reads_the_rows_atuin_keeps_and_then_only_newer_ones)
{
    TempDir home;
    auto path = home / "atuin" / "history.db";
    AtuinDatabase database(path);
    database.add("cargo build", 1700000000);
    database.add("rm -rf target", 1700000050, true);
    database.add("cargo test", 1700000100);
    database.add("export API_TOKEN=Zq8xK2mP9vL4nB7w", 1700000150);

    AtuinHistory atuin(path);
    EXPECT_TRUE(atuin.refresh());
    EXPECT_EQ(lines_of(atuin), (std::vector<HistoryLine> { { "cargo build", 1700000000 }, { "cargo test", 1700000100 } }));
    EXPECT_FALSE(atuin.refresh());

    // Locked by a writer: what was read stays, and the next refresh reads on.
    database.run("BEGIN EXCLUSIVE");
    database.add("cargo run", 1700000200);
    EXPECT_FALSE(atuin.refresh());
    EXPECT_EQ(lines_of(atuin).size(), 2u);
    database.run("COMMIT");
    EXPECT_TRUE(atuin.refresh());
    EXPECT_EQ(lines_of(atuin).back(), (HistoryLine { "cargo run", 1700000200 }));
    EXPECT_EQ(lines_of(atuin).size(), 3u);
}

TEST(AtuinHistory, a_file_that_is_no_database_gives_nothing)
{
    TempDir home;
    write_file(home / "history.db", "not a database");
    AtuinHistory atuin(home / "history.db");
    EXPECT_FALSE(atuin.refresh());
    EXPECT_TRUE(lines_of(atuin).empty());
}

TEST(HistoryPlaces, follow_histfile_for_the_users_shell_and_the_xdg_data_folder)
{
    struct Case {
        const char* label;
        Variables variables;
        HistoryPlaces expected;
    };
    const Case kCases[] = {
        { "defaults", { { "HOME", "/home/me" } },
            { "/home/me/.bash_history", "/home/me/.zsh_history", "/home/me/.local/share/fish/fish_history", "/home/me/.local/share/atuin/history.db" } },
        { "zsh's HISTFILE", { { "HOME", "/home/me" }, { "SHELL", "/usr/bin/zsh" }, { "HISTFILE", "/home/me/.histfile" }, { "XDG_DATA_HOME", "/data" } },
            { "/home/me/.bash_history", "/home/me/.histfile", "/data/fish/fish_history", "/data/atuin/history.db" } },
        { "bash's HISTFILE", { { "HOME", "/home/me" }, { "SHELL", "/bin/bash" }, { "HISTFILE", "/home/me/.hist" } },
            { "/home/me/.hist", "/home/me/.zsh_history", "/home/me/.local/share/fish/fish_history", "/home/me/.local/share/atuin/history.db" } },
        { "a relative HISTFILE is no place", { { "HOME", "/home/me" }, { "SHELL", "/bin/bash" }, { "HISTFILE", ".hist" } },
            { "/home/me/.bash_history", "/home/me/.zsh_history", "/home/me/.local/share/fish/fish_history", "/home/me/.local/share/atuin/history.db" } },
    };
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.label);
        auto places = history_places(app_with(test.variables));
        ASSERT_TRUE(places);
        EXPECT_EQ(*places, test.expected);
    }
}

namespace {

// Every shell's history in one temporary home.
class ShellHistoryTest : public ::testing::Test {
protected:
    ShellHistoryTest()
    {
        places = *history_places(app_with({ { "HOME", home.path().string() } }));
        fs::create_directories(places.fish.parent_path());
    }

    nlohmann::json answer(std::string_view known, const HistoryConfig& config = {})
    {
        return nlohmann::json::parse(history.answer(places, config, known));
    }

    static std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> rows(const nlohmann::json& answer)
    {
        std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> rows;
        for (const auto& entry : answer.at("entries"))
            rows.emplace_back(entry.at("command"), entry.at("uses"), entry.at("last"));
        return rows;
    }

    TempDir home;
    HistoryPlaces places;
    ShellHistory history;
};

}

TEST_F(ShellHistoryTest, merges_every_shell_each_command_once_newest_first)
{
    write_file(places.bash, "ls\ngit status\n");
    write_file(places.zsh, ": 1700000100:0;git status\n: 1700000300:0;make\n");
    write_file(places.fish, "- cmd: make\n  when: 1700000200\n- cmd: npm test\n  when: 1700000250\n");
    AtuinDatabase atuin(places.atuin);
    atuin.add("cargo build", 1700000400);
    atuin.add("make", 1700000050);

    auto first = answer("");
    using Row = std::tuple<std::string, std::int64_t, std::int64_t>;
    EXPECT_EQ(rows(first), (std::vector<Row> { { "cargo build", 1, 1700000400 }, { "make", 3, 1700000300 }, { "npm test", 1, 1700000250 },
                               { "git status", 2, 1700000100 }, { "ls", 1, 0 } }));

    // Nothing changed: the page keeps what it has.
    auto again = answer(first.at("version").get<std::string>());
    EXPECT_EQ(again, (nlohmann::json { { "version", first.at("version") } }));

    append_file(places.bash, "docker ps\n");
    auto after = answer(first.at("version").get<std::string>());
    EXPECT_NE(after.at("version"), first.at("version"));
    // Of the commands without a time, the one later in its file is newer.
    auto tail = rows(after);
    ASSERT_EQ(tail.size(), 6u);
    EXPECT_EQ(tail[4], (Row { "docker ps", 1, 0 }));
    EXPECT_EQ(tail[5], (Row { "ls", 1, 0 }));
}

TEST_F(ShellHistoryTest, ignore_patterns_and_turning_it_off)
{
    write_file(places.bash, "ls\nvault read secret/app\ngit status\n");
    HistoryConfig ignoring { true, { "vault *", "ls" } };
    auto ignored = answer("", ignoring);
    ASSERT_EQ(ignored.at("entries").size(), 1u);
    EXPECT_EQ(ignored.at("entries")[0].at("command"), "git status");

    // Off, nothing is offered; back on, everything is again.
    auto off = answer(ignored.at("version").get<std::string>(), { false, {} });
    EXPECT_NE(off.at("version"), ignored.at("version"));
    EXPECT_EQ(off.at("entries"), nlohmann::json::array());
    EXPECT_EQ(history.entries().size(), 0u);
    auto on = answer(off.at("version").get<std::string>());
    EXPECT_EQ(on.at("entries").size(), 3u);
}
