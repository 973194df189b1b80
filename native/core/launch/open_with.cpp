#include "launch/open_with.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlewick {

namespace {

// An absolute path can never be taken for an option, even when the folder's
// own name begins with "-".
std::string absolute_folder(const std::string& folder)
{
    std::error_code error;
    std::string absolute = std::filesystem::absolute(folder, error).lexically_normal().string();
    if (error)
        return folder;
    if (absolute.size() > 1 && absolute.ends_with('/'))
        absolute.pop_back();
    return absolute;
}

// $VISUAL or $EDITOR as an argument vector. Such variables often carry
// options ("emacs -nw", "code --wait"); they are split at spaces and tabs,
// without any further shell rules, since no shell is involved.
std::vector<std::string> editor_variable(const EnvironmentLookup& environment)
{
    for (const char* name : { "VISUAL", "EDITOR" }) {
        auto value = environment(name);
        if (!value)
            continue;
        std::vector<std::string> argv;
        std::size_t start = 0;
        while (start < value->size()) {
            auto end = value->find_first_of(" \t", start);
            if (end == std::string::npos)
                end = value->size();
            if (end > start)
                argv.push_back(value->substr(start, end - start));
            start = end + 1;
        }
        if (!argv.empty())
            return argv;
    }
    return {};
}

Result<LaunchCommand> terminal_for(const std::string& folder, const UserConfig& config, const ProgramLookup& lookup, const EnvironmentLookup& environment, const std::vector<std::string>& run)
{
    if (config.terminal)
        return LaunchCommand { terminal_running(expand_program(*config.terminal, folder), run), folder };
    auto command = terminal_command(folder, lookup, TerminalOptions { environment("TERMINAL").value_or(""), run });
    if (!command)
        return Error { "no terminal found: install one or set `terminal` in config.toml" };
    return *command;
}

}

Result<LaunchCommand> open_with_command(OpenWith way, const std::string& given, const UserConfig& config, const ProgramLookup& lookup, const EnvironmentLookup& environment)
{
    std::string folder = absolute_folder(given);
    switch (way) {
    case OpenWith::Terminal:
        return terminal_for(folder, config, lookup, environment, {});
    case OpenWith::Editor: {
        if (config.editor)
            return LaunchCommand { expand_program(*config.editor, folder), folder };
        for (const char* editor : kKnownEditors) {
            if (lookup(editor))
                return LaunchCommand { { editor, folder }, folder };
        }
        auto editor = editor_variable(environment);
        if (editor.empty())
            return Error { "no editor found: install one, set $VISUAL or $EDITOR, or set `editor` in config.toml" };
        return terminal_for(folder, config, lookup, environment, editor);
    }
    case OpenWith::FileManager:
        if (config.file_manager)
            return LaunchCommand { expand_program(*config.file_manager, folder), folder };
        return LaunchCommand { { "xdg-open", folder }, folder };
    }
    return Error { "unknown way to open a folder" };
}

Result<std::monostate> start_program(const LaunchCommand& command, const ProgramLookup& lookup)
{
    assert(!command.argv.empty());
    const std::string& program = command.argv.front();
    auto fail = [&](std::string_view reason) {
        return Error { "cannot start " + program + ": " + std::string(reason) };
    };
    // spawn_detached only says whether the start worked, so the likely
    // reasons are looked for first, to tell the user which one it is.
    if (program.find('/') != std::string::npos) {
        if (::access(program.c_str(), X_OK) != 0)
            return fail("no such program");
    } else if (!lookup(program)) {
        return fail("not found on PATH");
    }
    struct stat status {};
    if (!command.working_directory.empty() && (::stat(command.working_directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)))
        return fail("the folder " + command.working_directory + " does not exist");
    if (!spawn_detached(command))
        return fail("the system refused to start it");
    return std::monostate {};
}

Result<std::monostate> SystemFolderOpener::open_folder(OpenWith way, const std::string& path)
{
    LoadedConfig loaded = read_user_config(m_app);
    report_config_error(loaded);
#if defined(__APPLE__)
    // The system's own tool opens Terminal and Finder when the config names
    // no program of its own.
    if (way == OpenWith::Terminal && !loaded.config.terminal)
        return start_program({ { "open", "-a", "Terminal", path }, {} }, find_program_on_path);
    if (way == OpenWith::FileManager && !loaded.config.file_manager)
        return start_program({ { "open", path }, {} }, find_program_on_path);
#endif
    auto command = open_with_command(way, path, loaded.config, find_program_on_path, [this](const char* name) { return m_app.environment(name); });
    if (!command)
        return command.error();
    return start_program(*command, find_program_on_path);
}

}
