#include "config/user_config.h"

#include "base/files.h"
#include "base/text.h"
#include "base/toml_shape.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <toml++/toml.h>

namespace brindlewick {

namespace {

// A config of a few lines; anything far larger is not one.

// "config.toml:2: what", the way compilers point at a line, bounded and on
// one line whatever the file holds.
std::string located(std::string_view file_name, std::uint32_t line, std::string_view what)
{
    std::string text(file_name);
    if (line > 0)
        text += ":" + std::to_string(line);
    text += ": ";
    text += what;
    return one_line_text(text);
}

std::string located(std::string_view file_name, const toml::source_region& where, std::string_view what)
{
    return located(file_name, where.begin.line, what);
}

bool is_root_form(std::string_view folder)
{
    return folder.starts_with('/') || folder == "~" || folder.starts_with("~/");
}

// Reads a program key into `Member`. Returns the node that is wrong (the
// value, or the element that is no string), or nullptr when it was read.
template<std::optional<ProgramTemplate> UserConfig::*Member>
const toml::node* read_program(const toml::node& node, UserConfig& config)
{
    const toml::array* array = node.as_array();
    if (!array || array->empty())
        return &node;
    ProgramTemplate program;
    for (const toml::node& element : *array) {
        const auto* value = element.as_string();
        // An argument cannot hold a NUL byte, and an empty program name
        // names nothing.
        if (!value || value->get().find('\0') != std::string::npos || (program.empty() && value->get().empty()))
            return &element;
        program.push_back(value->get());
    }
    config.*Member = std::move(program);
    return nullptr;
}

// A table itself ([projects], [history]); its keys are rows of their own.
const toml::node* read_table(const toml::node& node, UserConfig&)
{
    return node.is_table() ? nullptr : &node;
}

// A true-or-false key of a table: `Key` of the table `Table`.
template<auto Table, auto Key>
const toml::node* read_switch(const toml::node& node, UserConfig& config)
{
    const auto* value = node.as_boolean();
    if (!value)
        return &node;
    config.*Table.*Key = value->get();
    return nullptr;
}

const toml::node* read_history_ignore(const toml::node& node, UserConfig& config)
{
    const toml::array* array = node.as_array();
    if (!array)
        return &node;
    std::vector<std::string> patterns;
    for (const toml::node& element : *array) {
        const auto* value = element.as_string();
        // An empty pattern matches only an empty command, which is never
        // offered: it is surely a mistake.
        if (!value || value->get().empty() || value->get().find('\0') != std::string::npos)
            return &element;
        patterns.push_back(value->get());
    }
    config.history.ignore = std::move(patterns);
    return nullptr;
}

const toml::node* read_project_roots(const toml::node& node, UserConfig& config)
{
    const toml::array* array = node.as_array();
    if (!array)
        return &node;
    std::vector<std::string> roots;
    for (const toml::node& element : *array) {
        const auto* value = element.as_string();
        // A folder relative to wherever the program was started would
        // change with it: only absolute folders and those below ~.
        if (!value || value->get().find('\0') != std::string::npos || !is_root_form(value->get()))
            return &element;
        roots.push_back(value->get());
    }
    config.projects.roots = std::move(roots);
    return nullptr;
}

const toml::node* read_project_depth(const toml::node& node, UserConfig& config)
{
    const auto* value = node.as_integer();
    if (!value || value->get() < 1 || value->get() > kMaxProjectDepth)
        return &node;
    config.projects.depth = static_cast<int>(value->get());
    return nullptr;
}

constexpr std::string_view kProgramExpected = "a non-empty array of strings, such as [\"program\", \"{path}\"]";
static_assert(kMaxProjectDepth == 4, "the text below names the largest depth");
constexpr std::string_view kDepthExpected = "a whole number from 1 to 4";

// One row per key the program reads; a key that is not here is named as
// unknown (see find_unknown_keys). A key whose value is wrong keeps its
// default, whatever the other keys say.
// A dotted name is a key of a table ("projects.depth"), read only when the
// table is one.
struct ConfigKey {
    std::string_view name;
    std::string_view expected;
    const toml::node* (*read)(const toml::node&, UserConfig&);
};

constexpr ConfigKey kConfigKeys[] = {
    { "terminal", kProgramExpected, read_program<&UserConfig::terminal> },
    { "editor", kProgramExpected, read_program<&UserConfig::editor> },
    { "file_manager", kProgramExpected, read_program<&UserConfig::file_manager> },
    { "projects", "a table, such as [projects]", read_table },
    { "projects.roots", "an array of absolute folders or folders below ~, such as [\"~/work\", \"~/oss\"]", read_project_roots },
    { "projects.depth", kDepthExpected, read_project_depth },
    { "history", "a table, such as [history]", read_table },
    { "history.enabled", "true or false", read_switch<&UserConfig::history, &HistoryConfig::enabled> },
    { "history.ignore", "an array of patterns, such as [\"*secret*\", \"ls\"]", read_history_ignore },
    { "snippets", "a table, such as [snippets]", read_table },
    { "snippets.suggestions", "true or false", read_switch<&UserConfig::snippets, &SnippetsConfig::suggestions> },
};

// Every name the file may use, for the closest one to a misspelt key.
constexpr auto kKnownNames = [] {
    std::array<std::string_view, std::size(kConfigKeys) + 1> names {};
    for (std::size_t i = 0; i < std::size(kConfigKeys); ++i)
        names[i] = kConfigKeys[i].name;
    names.back() = "hotkey";
    return names;
}();

bool is_known_table(std::string_view name)
{
    return std::any_of(kKnownNames.begin(), kKnownNames.end(), [name](std::string_view known) {
        return known.size() > name.size() && known.starts_with(name) && known[name.size()] == '.';
    });
}

// A key the program does not read is most often a misspelt one, which would
// otherwise leave its setting silently at the default: each is named, with
// the known key it is closest to.
void find_unknown_keys(const toml::table& table, std::string_view file_name, const std::string& prefix,
    std::vector<std::pair<toml::source_position, std::string>>& errors)
{
    for (const auto& [key, node] : table) {
        std::string name = prefix + std::string(key.str());
        if (std::find(kKnownNames.begin(), kKnownNames.end(), name) != kKnownNames.end()) {
            if (const toml::table* inner = node.as_table(); inner && is_known_table(name))
                find_unknown_keys(*inner, file_name, name + ".", errors);
            continue;
        }
        std::string what = "unknown key `" + name + "`";
        if (auto closest = closest_name(name, kKnownNames))
            what += "; did you mean `" + std::string(*closest) + "`?";
        toml::source_position where = key.source().begin.line > 0 ? key.source().begin : node.source().begin;
        errors.emplace_back(where, located(file_name, where.line, what));
    }
}

// The node of a key, dotted names looked up table by table.
const toml::node* find_key(const toml::table& table, std::string_view name)
{
    const toml::table* within = &table;
    for (;;) {
        auto dot = name.find('.');
        const toml::node* node = within->get(name.substr(0, dot));
        if (!node || dot == std::string_view::npos)
            return node;
        within = node->as_table();
        if (!within)
            return nullptr;
        name.remove_prefix(dot + 1);
    }
}

}

LoadedConfig parse_user_config(std::string_view text, std::string_view file_name)
{
    if (auto line = measure_toml(text).too_deep_line)
        return { {}, { located(file_name, static_cast<std::uint32_t>(*line), "too deeply nested") } };
    toml::table table;
    try {
        table = toml::parse(text, file_name);
    } catch (const toml::parse_error& error) {
        return { {}, { located(file_name, error.source(), error.description()) } };
    }

    LoadedConfig loaded;
    // Listed in the file's order, as the user reads it.
    std::vector<std::pair<toml::source_position, std::string>> errors;
    for (const ConfigKey& key : kConfigKeys) {
        const toml::node* node = find_key(table, key.name);
        if (!node)
            continue;
        if (const toml::node* wrong = key.read(*node, loaded.config))
            errors.emplace_back(wrong->source().begin, located(file_name, wrong->source(), "expected `" + std::string(key.name) + "` to be " + std::string(key.expected)));
    }
    find_unknown_keys(table, file_name, "", errors);
    // The hotkey's own parse says what is wrong with a value.
    if (const toml::node* node = table.get("hotkey")) {
        std::string why = "it is not a string";
        if (const auto* value = node->as_string()) {
            if (auto hotkey = parse_hotkey(value->get()))
                loaded.config.hotkey = *hotkey;
            else
                why = hotkey.error().message;
        }
        if (!loaded.config.hotkey)
            errors.emplace_back(node->source().begin, located(file_name, node->source(), "expected `hotkey` to be a key such as \"<Ctrl><Alt>space\", or \"\" for none: " + why));
    }
    std::stable_sort(errors.begin(), errors.end(), [](const auto& a, const auto& b) {
        return a.first.line != b.first.line ? a.first.line < b.first.line : a.first.column < b.first.column;
    });
    for (auto& error : errors)
        loaded.errors.push_back(std::move(error.second));
    return loaded;
}

std::optional<Hotkey> configured_hotkey(const UserConfig& config)
{
    if (config.hotkey)
        return *config.hotkey;
    auto fallback = parse_hotkey(kDefaultHotkey);
    assert(fallback);
    return *fallback;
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
    auto file = read_file(*path, kMaxUserConfigBytes);
    if (file.status == ReadStatus::Missing)
        return {};
    std::string name = path->filename().string();
    if (!file)
        return { {}, { located(name, 0, "cannot be read: " + file.reason(kMaxUserConfigBytes)) }, *path };
    LoadedConfig loaded = parse_user_config(file.bytes, name);
    loaded.path = *path;
    return loaded;
}

void ConfigErrorReport::report(const LoadedConfig& loaded)
{
    // Standard error names the file in full: the folder, then the error,
    // which begins with the file's name.
    std::string folder = loaded.path.empty() ? std::string() : loaded.path.parent_path().string() + "/";
    std::vector<std::string> lines;
    lines.reserve(loaded.errors.size());
    for (const auto& error : loaded.errors)
        lines.push_back(folder + error);
    m_lines.report(lines);
}

}
