#include "snippets/snippet_library.h"

#include "base/files.h"
#include "base/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace brindlewick {

namespace fs = std::filesystem;

namespace {

constexpr char kCheatExtension[] = ".cheat";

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
    case Found::File: {
        std::error_code error;
        // A change to a linked file shows in the folder of the file it names.
        if (fs::is_symlink(fs::symlink_status(path, error))) {
            auto target = fs::canonical(path, error);
            if (!error)
                scan.folders.push_back(target.parent_path());
        }
        scan.files.push_back({ path, std::move(label), format });
        scan.stamp.push_back(stamp_of(path));
        break;
    }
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

Result<SnippetPlaces> snippet_places(const UserFolders& app, PetConfig pet_config)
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
    if (pet_config == PetConfig::Unread)
        return places;
    if (auto file = read_file(places.pet_config, kMaxPetConfigBytes)) {
        std::string named = pet_snippet_file_setting(file.bytes);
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

    scan.folders.push_back(places.user_folder);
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
        scan.folders.push_back(folder);
        auto options = fs::directory_options::skip_permission_denied;
        for (fs::recursive_directory_iterator it(folder, options, error), end; !error && it != end; it.increment(error)) {
            auto name = it->path().filename().string();
            if (name.starts_with('.')) {
                if (it->is_directory(error))
                    it.disable_recursion_pending();
                continue;
            }
            if (it->is_directory(error) && !it->is_symlink(error))
                scan.folders.push_back(it->path());
            if (it->path().extension() == kCheatExtension)
                found.push_back(it->path());
        }
        std::sort(found.begin(), found.end());
        for (const auto& path : found)
            add_found(scan, path, path.lexically_relative(folder).string(), SnippetFormat::Cheat);
    }

    // pet: its config (which names the snippet file) counts as a source too.
    scan.folders.push_back(places.pet_config.parent_path());
    scan.folders.push_back(places.pet_file.parent_path());
    scan.stamp.push_back(stamp_of(places.pet_config));
    add_found(scan, places.pet_file, places.pet_file.filename().string(), SnippetFormat::Pet);
    return scan;
}

namespace {

SnippetCache::FileResult read_snippet_file(const SnippetFile& file)
{
    SnippetCache::FileResult result;
    auto content = read_file(file.path, kMaxSnippetFileBytes);
    if (!content) {
        result.notes.push_back(file.label + (content.status == ReadStatus::TooLarge ? ": " + content.reason(kMaxSnippetFileBytes) : ": cannot be read"));
        return result;
    }
    if (!is_utf8_text(content.bytes)) {
        result.notes.push_back(file.label + ": not text");
        return result;
    }
    if (file.format == SnippetFormat::Pet) {
        auto pet = parse_pet(content.bytes);
        if (!pet) {
            result.notes.push_back(file.label + ": " + pet.error().message);
            return result;
        }
        if (pet->left_out > 0)
            result.notes.push_back(file.label + ": only the first " + std::to_string(kMaxPetSnippets) + " snippets are read, "
                + std::to_string(pet->left_out) + " more are left out");
        if (!pet->snippets.empty())
            result.groups.push_back({ kPetCategory, std::move(pet->snippets) });
        return result;
    }
    result.groups = parse_cheat(content.bytes, group_name_of(file));
    return result;
}

// One library from the files' results, in file order: groups of the same
// name merge.
SnippetLibrary merge_results(const SnippetScan& scan, const std::vector<const SnippetCache::FileResult*>& results)
{
    SnippetLibrary library;
    library.notes = scan.notes;
    std::unordered_map<std::string, std::size_t> places;
    for (const auto* result : results) {
        library.notes.insert(library.notes.end(), result->notes.begin(), result->notes.end());
        for (const auto& group : result->groups) {
            auto [it, added] = places.try_emplace(group.name, library.categories.size());
            if (added)
                library.categories.push_back({ group.name, {} });
            auto& merged = library.categories[it->second].snippets;
            merged.insert(merged.end(), group.snippets.begin(), group.snippets.end());
        }
    }
    return library;
}

}

SnippetLibrary read_snippet_files(const SnippetScan& scan)
{
    std::vector<SnippetCache::FileResult> results;
    results.reserve(scan.files.size());
    std::vector<const SnippetCache::FileResult*> order;
    for (const auto& file : scan.files) {
        results.push_back(read_snippet_file(file));
        order.push_back(&results.back());
    }
    return merge_results(scan, order);
}

SnippetCache::SnippetCache(std::unique_ptr<PlacesWatch> watch)
    : m_watch(std::move(watch))
{
}

bool SnippetCache::must_look()
{
    if (!m_loaded || !m_watch || !m_watching)
        return true;
    // A change seen once counts until the places were looked at again.
    if (m_watch->changed())
        m_changed = true;
    return m_changed;
}

const SnippetLibrary* SnippetCache::unchanged(const SnippetPlaces& unread)
{
    if (m_unread != unread || must_look())
        return nullptr;
    return &m_library;
}

const SnippetLibrary& SnippetCache::current(const SnippetPlaces& places)
{
    if (m_places == places && !must_look())
        return m_library;
    m_changed = false;

    // The watch starts before the look, so that a change made while the
    // places are walked shows as a change next time; folders found by the
    // walk are added after it.
    if (m_watch) {
        m_watch->reset();
        m_watching = m_watch->add(places.user_folder) && m_watch->add(places.pet_config.parent_path()) && m_watch->add(places.pet_file.parent_path());
        for (const auto& folder : places.navi_folders)
            m_watching = m_watch->add(folder) && m_watching;
        for (const auto& folder : m_folders)
            m_watching = m_watch->add(folder) && m_watching;
    }
    auto scan = scan_snippet_places(places);
    if (m_watch) {
        for (const auto& folder : scan.folders)
            m_watching = m_watch->add(folder) && m_watching;
    }
    m_folders = scan.folders;
    m_places = places;
    if (m_loaded && scan.stamp == m_stamp)
        return m_library;

    // Only the files whose stamp changed are read again.
    std::unordered_map<std::string, FileResult> files;
    std::vector<const FileResult*> order;
    order.reserve(scan.files.size());
    for (std::size_t i = 0, stamp = 0; i < scan.files.size(); ++i) {
        const auto& file = scan.files[i];
        std::string key = file.path.string();
        // The stamp of each file found is in scan.stamp, in the same order
        // among the notes' stamps.
        while (stamp < scan.stamp.size() && scan.stamp[stamp].path != key)
            ++stamp;
        FileStamp file_stamp = stamp < scan.stamp.size() ? scan.stamp[stamp] : FileStamp { key };
        auto old = m_files.find(key);
        FileResult result;
        if (old != m_files.end() && old->second.stamp == file_stamp && file_stamp.modified_ns >= 0) {
            result = std::move(old->second);
        } else {
            result = read_snippet_file(file);
            result.stamp = file_stamp;
        }
        auto [it, added] = files.insert_or_assign(key, std::move(result));
        order.push_back(&it->second);
    }
    m_library = merge_results(scan, order);
    m_files = std::move(files);
    m_stamp = std::move(scan.stamp);
    m_loaded = true;
    ++m_version;
    return m_library;
}

namespace {

// Appends `text` as a JSON string. Text that is not valid UTF-8 (a file's
// name can be any bytes) is repaired first, as every answer is.
void append_json_string(std::string& out, std::string_view text)
{
    std::string repaired;
    if (!is_ascii(text) && !is_utf8_text(text)) {
        repaired = to_valid_utf8(text);
        text = repaired;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    out.append(text, plain);
    out += '"';
}

void append_string_list(std::string& out, const std::vector<std::string>& texts)
{
    out += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            out += ',';
        append_json_string(out, texts[i]);
    }
    out += ']';
}

}

std::string snippet_library_text(const SnippetLibrary& library, std::uint64_t version)
{
    // Written as text directly: building a document of ten thousand snippets
    // and then its text cost four times as long as reading and parsing them.
    std::string out;
    std::size_t estimate = 64;
    for (const auto& group : library.categories) {
        for (const auto& snippet : group.snippets)
            estimate += 96 + 2 * (snippet.description.size() + snippet.command.size());
    }
    out.reserve(estimate);
    out += "{\"version\":";
    out += std::to_string(version);
    out += ",\"categories\":[";
    for (std::size_t g = 0; g < library.categories.size(); ++g) {
        const auto& group = library.categories[g];
        if (g > 0)
            out += ',';
        out += "{\"name\":";
        append_json_string(out, group.name);
        out += ",\"snippets\":[";
        for (std::size_t i = 0; i < group.snippets.size(); ++i) {
            const auto& snippet = group.snippets[i];
            if (i > 0)
                out += ',';
            out += "{\"description\":";
            append_json_string(out, snippet.description);
            out += ",\"command\":";
            append_json_string(out, snippet.command);
            out += ",\"tags\":";
            append_string_list(out, snippet.tags);
            out += ",\"fields\":[";
            // Most commands hold no `<`: then there is nothing to split.
            if (snippet.command.find('<') == std::string::npos) {
                out += "],\"parts\":[]}";
                continue;
            }
            auto split = split_placeholders(snippet.command);
            for (std::size_t f = 0; f < split.fields.size(); ++f) {
                if (f > 0)
                    out += ',';
                out += "{\"name\":";
                append_json_string(out, split.fields[f].name);
                out += ",\"default\":";
                append_json_string(out, split.fields[f].default_value);
                out += '}';
            }
            out += "],\"parts\":[";
            if (!split.fields.empty()) {
                for (std::size_t p = 0; p < split.parts.size(); ++p) {
                    if (p > 0)
                        out += ',';
                    if (const auto* text = std::get_if<std::string>(&split.parts[p]))
                        append_json_string(out, *text);
                    else
                        out += std::to_string(std::get<PlaceholderRef>(split.parts[p]).field);
                }
            }
            out += "]}";
        }
        out += "]}";
    }
    out += "],\"notes\":";
    append_string_list(out, library.notes);
    out += '}';
    return out;
}

nlohmann::json snippet_library_json(const SnippetLibrary& library, std::uint64_t version)
{
    return nlohmann::json::parse(snippet_library_text(library, version));
}

namespace {

// The name of the last `%` line of a cheat sheet, or nothing.
std::optional<std::string_view> last_group(std::string_view text)
{
    std::optional<std::string_view> group;
    while (!text.empty()) {
        auto newline = text.find('\n');
        auto line = trim(text.substr(0, newline));
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (line.starts_with('%'))
            group = trim(line.substr(1));
    }
    return group;
}

std::size_t snippet_count(const std::vector<SnippetGroup>& groups)
{
    std::size_t count = 0;
    for (const auto& group : groups)
        count += group.snippets.size();
    return count;
}

// Whether `text`, a cheat sheet that held `before` snippets, reads as those
// and then exactly `added` in `category`.
bool reads_back(std::string_view text, std::size_t before, std::string_view category, const Snippet& added)
{
    auto groups = parse_cheat(text, "");
    if (groups.empty() || snippet_count(groups) != before + 1 || groups.back().name != category)
        return false;
    const Snippet& last = groups.back().snippets.back();
    return last.description == added.description && last.command == added.command;
}

// What "+" appends to a file that holds `text`, or nothing when no form of
// it would read back as the snippet (the check is the parser itself).
std::optional<std::string> addition_for(std::string_view text, const std::string& category, const Snippet& snippet)
{
    std::size_t before = snippet_count(parse_cheat(text, ""));
    for (bool header : { false, true }) {
        if (!header && last_group(text) != std::string_view(category))
            continue;
        std::string addition;
        if (!text.empty() && !text.ends_with('\n'))
            addition += '\n';
        if (header) {
            if (!text.empty())
                addition += '\n';
            addition += "% " + category + "\n";
        }
        addition += "\n# " + snippet.description + "\n" + snippet.command + "\n";
        if (reads_back(std::string(text) + addition, before, category, snippet))
            return addition;
    }
    return std::nullopt;
}

Error own_file_error(const fs::path& path, int error)
{
    return Error { "cannot write " + path.string() + ": " + std::strerror(error) };
}

// Closes a file descriptor when the scope ends.
struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

}

Result<std::string> cheat_addition(std::string_view text, const NewSnippet& input)
{
    // The same cut as the reader makes, so that what is checked here is what
    // will be read.
    std::string description(trim(input.description));
    std::string command(trim(input.command));
    std::string category(trim(input.category));
    if (category.empty())
        category = kDefaultSnippetCategory;
    if (description.empty())
        return Error { "the description is empty" };
    if (command.empty())
        return Error { "the command is empty" };
    for (const std::string* part : { &description, &command, &category }) {
        if (part->find_first_of("\r\n\v\f") != std::string::npos)
            return Error { "the description, the command and the category must each be one line" };
        if (!is_utf8_text(*part))
            return Error { "the description, the command and the category must be text without NUL bytes" };
    }
    // Such a line would read back as a header, a comment or a variable, not as the command.
    if (std::string_view("%#;@$").find(command.front()) != std::string_view::npos)
        return Error { "a command cannot start with %, #, ;, @ or $" };
    // A command that ends in a backslash goes on on the next line.
    if (command.back() == '\\')
        return Error { "a command cannot end with \\" };
    if (text.size() > kMaxSnippetFileBytes)
        return Error { std::string(kOwnSnippetFile) + " is larger than " + size_text(kMaxSnippetFileBytes) + ", so a snippet added to it would not show" };
    if (!is_utf8_text(text))
        return Error { std::string(kOwnSnippetFile) + " is not UTF-8 text (it holds a NUL byte or other bytes), so a snippet added to it would not show" };
    auto addition = addition_for(text, category, { description, command, {} });
    if (!addition)
        return Error { "the snippet would not read back as it was written" };
    if (text.size() + addition->size() > kMaxSnippetFileBytes)
        return Error { std::string(kOwnSnippetFile) + " would grow larger than " + size_text(kMaxSnippetFileBytes) + ", so the snippet would not show" };
    return std::move(*addition);
}

Result<fs::path> append_snippet(const fs::path& folder, const NewSnippet& input)
{
    // Refuse a snippet that cannot be written before anything is made.
    if (auto checked = cheat_addition("", input); !checked)
        return checked.error();

    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return Error { "cannot create " + folder.string() + ": " + error.message() };

    fs::path path = folder / kOwnSnippetFile;
    // A my.cheat that links elsewhere stays a link: the file it names is the one written.
    if (fs::is_symlink(fs::symlink_status(path, error))) {
        path = fs::canonical(path, error);
        if (error)
            return Error { std::string(kOwnSnippetFile) + " is a link to nothing that can be written" };
    }

    // The snippet is appended in one write at the file's end, never by
    // writing the file anew: lines that another program appends meanwhile
    // stay. The lock keeps two instances apart; a program that does not take
    // it is seen by the size check just before the write.
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0)
        return own_file_error(path, errno);
    FdCloser closer { fd };
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return own_file_error(path, errno);
    if (!S_ISREG(status.st_mode))
        return Error { std::string(kOwnSnippetFile) + " is not a file" };
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return own_file_error(path, errno);
    }

    for (int attempt = 0; attempt < 10; ++attempt) {
        if (::lseek(fd, 0, SEEK_SET) < 0)
            return own_file_error(path, errno);
        auto content = read_open_file(fd, kMaxSnippetFileBytes);
        if (content.status == ReadStatus::TooLarge)
            return Error { std::string(kOwnSnippetFile) + " is larger than " + size_text(kMaxSnippetFileBytes) + ", so a snippet added to it would not show" };
        if (!content)
            return Error { "cannot read " + path.string() + ": " + content.reason(kMaxSnippetFileBytes) };
        auto addition = cheat_addition(content.bytes, input);
        if (!addition)
            return addition.error();
        // Another program wrote since the read: read again, so that the
        // addition fits what the file now ends with.
        if (::fstat(fd, &status) != 0)
            return own_file_error(path, errno);
        if (static_cast<std::size_t>(status.st_size) != content.bytes.size())
            continue;
        if (!write_all(fd, *addition) || ::fsync(fd) != 0)
            return own_file_error(path, errno);
        return path;
    }
    return Error { std::string(kOwnSnippetFile) + " keeps changing; try again" };
}

}

namespace brindlewick {

namespace {

std::mutex g_cache_lock;
SnippetCache g_cache { make_places_watch() };

// The library now: with nothing changed at the places since the last call,
// without touching the disk at all.
Result<const SnippetLibrary*> current_library(const UserFolders& app)
{
    auto unread = snippet_places(app, PetConfig::Unread);
    if (!unread)
        return unread.error();
    if (const auto* library = g_cache.unchanged(*unread))
        return library;
    auto places = snippet_places(app);
    if (!places)
        return places.error();
    const auto* library = &g_cache.current(*places);
    g_cache.remember_unread(*unread);
    return library;
}

}

Result<std::string> list_snippets(const UserFolders& app)
{
    std::lock_guard guard(g_cache_lock);
    auto library = current_library(app);
    if (!library)
        return library.error();
    return snippet_library_text(**library, g_cache.version());
}

Result<std::uint64_t> snippets_version(const UserFolders& app)
{
    std::lock_guard guard(g_cache_lock);
    auto library = current_library(app);
    if (!library)
        return library.error();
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
