/*
 * Turns starting at login on or off through one desktop entry file, and tells whether it is on.
 * autostart_exec makes the Exec value, set_start_at_login places it in the text from
 * autostart_entry and writes that, and starts_at_login reads the file back. Nothing is remembered
 * between calls, so each answer comes from the file as it is then.
 */
#include "desktop/autostart.h"

#include "base/files.h"
#include "base/state_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlewick {

namespace {

// Characters for which the desktop entry rules want an Exec argument quoted.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

Error failed(const std::filesystem::path& path, int error)
{
    return Error { "cannot change " + path.string() + ": " + std::strerror(error) };
}

}

Result<std::filesystem::path> autostart_entry_path(const UserFolders& app)
{
    return written_file_path(app, kAutostartEntry);
}

std::string autostart_exec(const std::filesystem::path& program, const std::optional<std::filesystem::path>& installed)
{
    std::error_code error;
    // The files themselves are compared, so a symbolic link to this program counts as the same
    // one. An error gives false, and the full path is used.
    if (installed && std::filesystem::equivalent(program, *installed, error))
        return kProgramName;

    // Quoting comes first, because the second pass must also double the backslashes it adds.
    // /opt/a$b becomes "/opt/a\$b", then "/opt/a\\$b", quotes included; /opt/50%/b needs no quotes
    // and becomes /opt/50%%/b.
    std::string path = program.string();
    std::string argument;
    if (path.find_first_of(kReserved) == std::string::npos) {
        argument = path;
    } else {
        argument = "\"";
        for (char c : path) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                argument += '\\';
            argument += c;
        }
        argument += '"';
    }
    // Then the rules of a string value: a backslash is written twice, and a
    // per cent sign, which starts a field code in Exec, too.
    std::string value;
    for (char c : argument) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

std::string autostart_entry(std::string_view exec)
{
    return std::string("[Desktop Entry]\n")
        + "Type=Application\n"
        + "Name=" + kProductName + "\n"
        + "Comment=Shell command snippets and your projects, from the system tray\n"
        + "Exec=" + std::string(exec) + "\n"
        + "Icon=" + kProgramName + "\n"
        + "Terminal=false\n"
        + "X-GNOME-Autostart-enabled=true\n";
}

bool entry_is_hidden(std::string_view text)
{
    while (!text.empty()) {
        auto newline = text.find('\n');
        // Without a newline the rest of the text is taken, so an unterminated last line counts
        // too.
        if (text.substr(0, newline) == "Hidden=true")
            return true;
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    }
    return false;
}

bool starts_at_login(const UserFolders& app)
{
    auto path = autostart_entry_path(app);
    if (!path)
        return false;
    auto file = read_file_saying_why(*path, kMaxAutostartEntryBytes);
    if (!file)
        return false;
    return !entry_is_hidden(file.bytes);
}

Result<std::monostate> set_start_at_login(const UserFolders& app, StartAtLogin state, std::string_view exec)
{
    auto path = autostart_entry_path(app);
    if (!path)
        return path.error();
    if (state == StartAtLogin::Off) {
        // An entry that is already gone is success, so turning off twice works.
        if (::unlink(path->c_str()) != 0 && errno != ENOENT)
            return failed(*path, errno);
        return std::monostate {};
    }

    std::error_code created;
    std::filesystem::create_directories(path->parent_path(), created);
    if (created)
        return failed(*path, created.value());
    return replace_file(*path, autostart_entry(exec));
}

}
