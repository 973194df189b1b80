#include "config/user_config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <toml++/toml.h>
#include <unistd.h>

namespace brindlewick {

namespace {

constexpr std::string_view kPlaceholder = "{path}";

std::string located(std::string_view file_name, const toml::source_region& where, std::string_view what)
{
    std::string text(file_name);
    if (where.begin.line > 0)
        text += ", line " + std::to_string(where.begin.line);
    text += ": ";
    text += what;
    return text;
}

bool is_root_form(std::string_view folder)
{
    return folder.starts_with('/') || folder == "~" || folder.starts_with("~/");
}

// Reads the [projects] table into `projects`; the error when it is of the
// wrong shape.
std::optional<std::string> parse_projects_table(const toml::table& table, std::string_view file_name, ProjectsConfig& projects)
{
    const toml::node* node = table.get("projects");
    if (!node)
        return std::nullopt;
    const toml::table* section = node->as_table();
    if (!section)
        return located(file_name, node->source(), "expected `projects` to be a table, such as [projects]");
    if (const toml::node* roots = section->get("roots")) {
        auto wrong = [&](const toml::node& where) {
            return located(file_name, where.source(), "expected `projects.roots` to be an array of absolute folders or folders below ~, such as [\"~/work\", \"~/oss\"]");
        };
        const toml::array* array = roots->as_array();
        if (!array)
            return wrong(*roots);
        for (const toml::node& element : *array) {
            const auto* value = element.as_string();
            // A folder relative to wherever the program was started would
            // change with it: only absolute folders and those below ~.
            if (!value || value->get().find('\0') != std::string::npos || !is_root_form(value->get()))
                return wrong(element);
            projects.roots.push_back(value->get());
        }
    }
    if (const toml::node* depth = section->get("depth")) {
        const auto* value = depth->as_integer();
        if (!value || value->get() < 1 || value->get() > kMaxProjectDepth)
            return located(file_name, depth->source(), "expected `projects.depth` to be a whole number from 1 to " + std::to_string(kMaxProjectDepth));
        projects.depth = static_cast<int>(value->get());
    }
    return std::nullopt;
}

}

LoadedConfig parse_user_config(std::string_view text, std::string_view file_name)
{
    toml::table table;
    try {
        table = toml::parse(text, file_name);
    } catch (const toml::parse_error& error) {
        return { {}, located(file_name, error.source(), error.description()) };
    }

    struct Key {
        std::string_view name;
        std::optional<ProgramTemplate> UserConfig::*member;
    };
    static constexpr Key kKeys[] = {
        { "terminal", &UserConfig::terminal },
        { "editor", &UserConfig::editor },
        { "file_manager", &UserConfig::file_manager },
    };

    UserConfig config;
    for (const Key& key : kKeys) {
        const toml::node* node = table.get(key.name);
        if (!node)
            continue;
        auto wrong = [&](const toml::node& where) {
            return LoadedConfig { {}, located(file_name, where.source(), "expected `" + std::string(key.name) + "` to be a non-empty array of strings, such as [\"program\", \"{path}\"]") };
        };
        const toml::array* array = node->as_array();
        if (!array || array->empty())
            return wrong(*node);
        ProgramTemplate program;
        for (const toml::node& element : *array) {
            const auto* value = element.as_string();
            // An argument cannot hold a NUL byte, and an empty program name
            // names nothing.
            if (!value || value->get().find('\0') != std::string::npos || (program.empty() && value->get().empty()))
                return wrong(element);
            program.push_back(value->get());
        }
        config.*key.member = std::move(program);
    }
    if (auto error = parse_projects_table(table, file_name, config.projects))
        return { {}, std::move(*error) };
    return { std::move(config), std::nullopt };
}

Result<std::filesystem::path> user_config_path(const UserFolders& app)
{
    auto home = app.xdg_home(XdgHome::Config);
    if (!home)
        return home.error();
    return *home / kProgramName / "config.toml";
}

LoadedConfig read_user_config(const UserFolders& app)
{
    auto path = user_config_path(app);
    if (!path)
        return {};
    int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        return { {}, path->string() + ": cannot be read: " + std::strerror(errno) };
    }
    std::string text;
    char buffer[16384];
    while (true) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            int error = errno;
            ::close(fd);
            return { {}, path->string() + ": cannot be read: " + std::strerror(error) };
        }
        if (count == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return parse_user_config(text, path->string());
}

void report_config_error(const LoadedConfig& loaded)
{
    // Configs are read on the thread that runs the native commands only.
    static std::optional<std::string> last_reported;
    if (loaded.error == last_reported)
        return;
    last_reported = loaded.error;
    if (loaded.error)
        std::fprintf(stderr, "%s: %s\n", kProgramName, loaded.error->c_str());
}

std::vector<std::string> expand_program(const ProgramTemplate& program, const std::string& path)
{
    std::vector<std::string> argv;
    argv.reserve(program.size() + 1);
    bool substituted = false;
    for (const std::string& element : program) {
        std::string argument;
        std::size_t start = 0;
        for (auto found = element.find(kPlaceholder); found != std::string::npos; found = element.find(kPlaceholder, start)) {
            argument.append(element, start, found - start);
            argument += path;
            start = found + kPlaceholder.size();
            substituted = true;
        }
        argument.append(element, start);
        argv.push_back(std::move(argument));
    }
    if (!substituted)
        argv.push_back(path);
    return argv;
}

}
