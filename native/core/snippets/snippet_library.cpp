#include "snippets/snippet_library.h"

#include "base/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <mutex>
#include <unordered_map>

namespace brindlewick {

namespace fs = std::filesystem;

namespace {

constexpr char kCheatExtension[] = ".cheat";

// The bytes of a small file; nullopt when it cannot be read or is larger
// than `limit` (then `too_large` is set).
std::optional<std::string> read_small_file(const fs::path& path, std::uintmax_t limit, bool& too_large)
{
    too_large = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > limit) {
        too_large = true;
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    for (;;) {
        // The file may have grown since fstat: read on until the end, within the limit.
        if (filled == bytes.size())
            bytes.resize(std::min<std::size_t>(bytes.size() + 4096, limit + 1));
        ssize_t count = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
        if (filled > limit) {
            too_large = true;
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    bytes.resize(filled);
    return bytes;
}

FileStamp stamp_of(const fs::path& path)
{
    FileStamp stamp { path.string() };
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        stamp.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
        stamp.size = static_cast<std::uintmax_t>(info.st_size);
    }
    return stamp;
}

// How a path found in a folder is taken: a file to read, a folder or a
// missing file to pass over, or a note.
enum class Found {
    File,
    Skip,
    Unreadable,
};

Found classify(const fs::path& path)
{
    std::error_code error;
    auto status = fs::status(path, error);
    // A link loop or a link to nothing: the name promises a file that is not there.
    if (error || status.type() == fs::file_type::not_found)
        return fs::is_symlink(fs::symlink_status(path, error)) ? Found::Unreadable : Found::Skip;
    if (status.type() == fs::file_type::directory)
        return Found::Skip;
    return status.type() == fs::file_type::regular ? Found::File : Found::Unreadable;
}

void add_found(SnippetScan& scan, const fs::path& path, std::string label, SnippetFormat format)
{
    switch (classify(path)) {
    case Found::File:
        scan.files.push_back({ path, std::move(label), format });
        scan.stamp.push_back(stamp_of(path));
        break;
    case Found::Unreadable:
        scan.notes.push_back(label + ": cannot be read");
        scan.stamp.push_back(stamp_of(path));
        break;
    case Found::Skip:
        break;
    }
}

std::string group_name_of(const SnippetFile& file)
{
    return file.path.stem().string();
}

}

Result<SnippetPlaces> snippet_places(const UserFolders& app)
{
    auto config = app.xdg_home(XdgHome::Config);
    if (!config)
        return config.error();
    auto data = app.xdg_home(XdgHome::Data);
    if (!data)
        return data.error();

    SnippetPlaces places;
    places.user_folder = *config / kProgramName / "snippets";
    if (auto navi_path = app.environment("NAVI_PATH"); navi_path && !navi_path->empty()) {
        std::string_view rest = *navi_path;
        while (!rest.empty()) {
            auto colon = rest.find(':');
            auto folder = rest.substr(0, colon);
            if (!folder.empty())
                places.navi_folders.emplace_back(folder);
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    } else {
        places.navi_folders.push_back(*data / "navi" / "cheats");
    }

    places.pet_config = *config / "pet" / "config.toml";
    places.pet_file = *config / "pet" / "snippet.toml";
    bool too_large = false;
    if (auto text = read_small_file(places.pet_config, kMaxSnippetFileBytes, too_large)) {
        std::string named = pet_snippet_file_setting(*text);
        if (named.starts_with("~/")) {
            auto home = app.environment("HOME");
            named = (home && !home->empty() ? *home : std::string("~")) + named.substr(1);
        }
        if (!named.empty())
            places.pet_file = fs::path(named).is_absolute() ? fs::path(named) : places.pet_config.parent_path() / named;
    }
    return places;
}

SnippetScan scan_snippet_places(const SnippetPlaces& places)
{
    SnippetScan scan;
    std::error_code error;

    // The user's folder: its own `*.cheat` files, by name.
    std::vector<fs::path> found;
    for (fs::directory_iterator it(places.user_folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == kCheatExtension)
            found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    for (const auto& path : found)
        add_found(scan, path, path.filename().string(), SnippetFormat::Cheat);

    // navi's folders, read recursively. Links to folders are not followed,
    // so a link loop cannot hold the walk, and hidden folders (`.git`) are
    // passed over.
    for (const auto& folder : places.navi_folders) {
        if (folder.lexically_normal() == places.user_folder.lexically_normal())
            continue;
        found.clear();
        error.clear();
        auto options = fs::directory_options::skip_permission_denied;
        for (fs::recursive_directory_iterator it(folder, options, error), end; !error && it != end; it.increment(error)) {
            auto name = it->path().filename().string();
            if (name.starts_with('.')) {
                if (it->is_directory(error))
                    it.disable_recursion_pending();
                continue;
            }
            if (it->path().extension() == kCheatExtension)
                found.push_back(it->path());
        }
        std::sort(found.begin(), found.end());
        for (const auto& path : found)
            add_found(scan, path, path.lexically_relative(folder).string(), SnippetFormat::Cheat);
    }

    // pet: its config (which names the snippet file) counts as a source too.
    scan.stamp.push_back(stamp_of(places.pet_config));
    add_found(scan, places.pet_file, places.pet_file.filename().string(), SnippetFormat::Pet);
    return scan;
}

SnippetLibrary read_snippet_files(const SnippetScan& scan)
{
    SnippetLibrary library;
    library.notes = scan.notes;
    std::unordered_map<std::string, std::size_t> places;
    auto category = [&](const std::string& name) -> SnippetGroup& {
        auto [it, added] = places.try_emplace(name, library.categories.size());
        if (added)
            library.categories.push_back({ name, {} });
        return library.categories[it->second];
    };

    for (const auto& file : scan.files) {
        bool too_large = false;
        auto text = read_small_file(file.path, kMaxSnippetFileBytes, too_large);
        if (!text) {
            library.notes.push_back(file.label + (too_large ? ": larger than 4 MiB" : ": cannot be read"));
            continue;
        }
        if (!is_utf8_text(*text)) {
            library.notes.push_back(file.label + ": not text");
            continue;
        }
        if (file.format == SnippetFormat::Pet) {
            auto snippets = parse_pet(*text);
            if (!snippets) {
                library.notes.push_back(file.label + ": " + snippets.error().message);
                continue;
            }
            if (snippets->empty())
                continue;
            auto& group = category(kPetCategory);
            std::move(snippets->begin(), snippets->end(), std::back_inserter(group.snippets));
            continue;
        }
        for (auto& group : parse_cheat(*text, group_name_of(file))) {
            auto& merged = category(group.name);
            if (merged.snippets.empty())
                merged.snippets = std::move(group.snippets);
            else
                std::move(group.snippets.begin(), group.snippets.end(), std::back_inserter(merged.snippets));
        }
    }
    return library;
}

const SnippetLibrary& SnippetCache::current(const SnippetPlaces& places)
{
    auto scan = scan_snippet_places(places);
    if (!m_loaded || scan.stamp != m_stamp) {
        m_library = read_snippet_files(scan);
        m_stamp = std::move(scan.stamp);
        m_loaded = true;
        ++m_version;
    }
    return m_library;
}

nlohmann::json snippet_library_json(const SnippetLibrary& library, std::uint64_t version)
{
    // Built member by member and moved into place: the initializer-list
    // constructors copy every nested value, which costs several times more
    // for ten thousand snippets.
    using Json = nlohmann::json;
    Json categories = Json::array();
    categories.get_ref<Json::array_t&>().reserve(library.categories.size());
    for (const auto& group : library.categories) {
        Json snippets = Json::array();
        auto& snippet_list = snippets.get_ref<Json::array_t&>();
        snippet_list.reserve(group.snippets.size());
        for (const auto& snippet : group.snippets) {
            auto split = split_placeholders(snippet.command);
            Json fields = Json::array();
            Json parts = Json::array();
            if (!split.fields.empty()) {
                for (auto& field : split.fields) {
                    Json entry = Json::object();
                    entry["name"] = std::move(field.name);
                    entry["default"] = std::move(field.default_value);
                    fields.push_back(std::move(entry));
                }
                for (auto& part : split.parts) {
                    if (auto* text = std::get_if<std::string>(&part))
                        parts.push_back(std::move(*text));
                    else
                        parts.push_back(std::get<PlaceholderRef>(part).field);
                }
            }
            Json item = Json::object();
            item["description"] = snippet.description;
            item["command"] = snippet.command;
            item["tags"] = snippet.tags;
            item["fields"] = std::move(fields);
            item["parts"] = std::move(parts);
            snippet_list.push_back(std::move(item));
        }
        Json category = Json::object();
        category["name"] = group.name;
        category["snippets"] = std::move(snippets);
        categories.push_back(std::move(category));
    }
    Json answer = Json::object();
    answer["version"] = version;
    answer["categories"] = std::move(categories);
    answer["notes"] = library.notes;
    return answer;
}

namespace {

bool holds_line_break(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The text of the last `%` line of a cheat sheet, or nothing.
std::optional<std::string_view> last_group(std::string_view text)
{
    std::optional<std::string_view> group;
    while (!text.empty()) {
        auto newline = text.find('\n');
        auto line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        auto start = line.find_first_not_of(" \t");
        if (start != std::string_view::npos && line[start] == '%') {
            line.remove_prefix(start + 1);
            auto first = line.find_first_not_of(" \t\r");
            auto last = line.find_last_not_of(" \t\r");
            group = first == std::string_view::npos ? std::string_view {} : line.substr(first, last - first + 1);
        }
    }
    return group;
}

std::string trimmed(std::string_view text)
{
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

}

Result<fs::path> append_snippet(const fs::path& folder, const NewSnippet& input)
{
    std::string description = trimmed(input.description);
    std::string command = trimmed(input.command);
    std::string category = trimmed(input.category);
    if (category.empty())
        category = kDefaultSnippetCategory;
    if (description.empty())
        return Error { "the description is empty" };
    if (command.empty())
        return Error { "the command is empty" };
    if (holds_line_break(description) || holds_line_break(command) || holds_line_break(category))
        return Error { "the description, the command and the category must each be one line" };
    // Such a line would read back as a header, a comment or a variable, not as the command.
    if (std::string_view("%#;@$").find(command.front()) != std::string_view::npos)
        return Error { "a command cannot start with %, #, ;, @ or $" };

    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return Error { "cannot create " + folder.string() + ": " + error.message() };

    fs::path path = folder / kOwnSnippetFile;
    // A my.cheat that links elsewhere stays a link: the file it names is the one replaced.
    if (fs::is_symlink(fs::symlink_status(path, error))) {
        path = fs::canonical(path, error);
        if (error)
            return Error { std::string(kOwnSnippetFile) + " is a link to nothing that can be written" };
    }

    std::string text;
    mode_t mode = 0644;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode))
            return Error { std::string(kOwnSnippetFile) + " is not a file" };
        bool too_large = false;
        auto bytes = read_small_file(path, std::numeric_limits<std::uintmax_t>::max() / 2, too_large);
        if (!bytes)
            return Error { "cannot read " + path.string() + ": " + std::strerror(errno) };
        text = std::move(*bytes);
        mode = existing.st_mode & 07777;
    } else if (errno != ENOENT) {
        return Error { "cannot read " + path.string() + ": " + std::strerror(errno) };
    }

    std::string addition;
    if (!text.empty() && !text.ends_with('\n'))
        addition += '\n';
    if (last_group(text) != std::string_view(category)) {
        if (!text.empty())
            addition += '\n';
        addition += "% " + category + "\n";
    }
    addition += "\n# " + description + "\n" + command + "\n";
    text += addition;

    // The whole new file replaces the old one at once: a reader sees the old
    // file or the new one, never a part, and a failure leaves the old one.
    auto replaced = replace_file(path, text, mode);
    if (!replaced)
        return replaced.error();
    return path;
}

}

namespace brindlewick {

namespace {

std::mutex g_cache_lock;
SnippetCache g_cache;

}

Result<nlohmann::json> list_snippets(const UserFolders& app)
{
    auto places = snippet_places(app);
    if (!places)
        return places.error();
    std::lock_guard guard(g_cache_lock);
    const auto& library = g_cache.current(*places);
    return snippet_library_json(library, g_cache.version());
}

Result<std::uint64_t> snippets_version(const UserFolders& app)
{
    auto places = snippet_places(app);
    if (!places)
        return places.error();
    std::lock_guard guard(g_cache_lock);
    g_cache.current(*places);
    return g_cache.version();
}

Result<fs::path> add_snippet(const UserFolders& app, const NewSnippet& snippet)
{
    auto places = snippet_places(app);
    if (!places)
        return places.error();
    return append_snippet(places->user_folder, snippet);
}

Result<fs::path> ensure_snippets_folder(const UserFolders& app)
{
    auto places = snippet_places(app);
    if (!places)
        return places.error();
    std::error_code error;
    fs::create_directories(places->user_folder, error);
    if (error)
        return Error { "cannot create " + places->user_folder.string() + ": " + error.message() };
    return places->user_folder;
}

}
