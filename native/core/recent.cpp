/*
 * Keeps a list of opened paths, newest first, as a JSON file under the state home. Recording an
 * opening reads the stored list, moves the path to its front and replaces the file through a
 * temporary one and a rename. Reading reports no failure: a missing home, an unreadable file or
 * text in another form gives an empty list, while record_recent returns an error with its reason.
 */
#include "recent.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace brindlewick {

namespace {

using Json = nlohmann::json;

std::optional<std::string> read_whole_file(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[16384];
    while (true) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and a negative count a failure. Text gathered before a
        // failure is dropped, so that half a list is not parsed.
        if (count <= 0) {
            ::close(fd);
            if (count < 0)
                return std::nullopt;
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

bool write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t count = ::write(fd, text.data(), text.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        // A write may take fewer bytes than offered: if 4 of 10 go out, the view shrinks to the
        // last 6 and the loop offers those.
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

std::string errno_text(int error)
{
    return std::strerror(error);
}

}

std::vector<RecentEntry> parse_recent(std::string_view text)
{
    // With exceptions off, a syntax error comes back as a discarded value instead of being thrown.
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_array())
        return {};
    std::vector<RecentEntry> entries;
    entries.reserve(std::min(json.size(), kMaxRecentEntries));
    for (const Json& item : json) {
        // One malformed item empties the whole list, not just its own place.
        if (!item.is_object())
            return {};
        auto path = item.find("path");
        auto time = item.find("time");
        if (path == item.end() || !path->is_string() || time == item.end() || !time->is_number_integer())
            return {};
        const auto& text = path->get_ref<const std::string&>();
        // JSON can carry a NUL as an escape, but a C path would end at it.
        if (text.empty() || text.find('\0') != std::string::npos)
            return {};
        entries.push_back({ text, time->get<std::int64_t>() });
    }
    // A hand-edited file may repeat a path or run long; the first mention wins.
    std::vector<RecentEntry> unique;
    for (auto& entry : entries) {
        if (unique.size() == kMaxRecentEntries)
            break;
        if (std::none_of(unique.begin(), unique.end(), [&](const RecentEntry& kept) { return kept.path == entry.path; }))
            unique.push_back(std::move(entry));
    }
    return unique;
}

std::string serialize_recent(const std::vector<RecentEntry>& entries)
{
    Json json = Json::array();
    for (const auto& entry : entries)
        json.push_back({ { "path", entry.path }, { "time", entry.time } });
    // The replace handler writes U+FFFD for bytes that are not UTF-8, which a path may hold; the
    // default handler would throw on them.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Erasing before inserting keeps the opened path from appearing twice: opening C in the list A, B,
// C gives C, A, B. A full list loses its last entry to a new path.
std::vector<RecentEntry> with_opened(std::vector<RecentEntry> entries, const std::string& path, std::int64_t time)
{
    std::erase_if(entries, [&](const RecentEntry& entry) { return entry.path == path; });
    entries.insert(entries.begin(), RecentEntry { path, time });
    if (entries.size() > kMaxRecentEntries)
        entries.resize(kMaxRecentEntries);
    return entries;
}

Result<std::filesystem::path> recent_path(const AppHandle& app)
{
    auto home = app.xdg_home(XdgHome::State);
    if (!home)
        return home.error();
    return *home / kProgramName / "recent.json";
}

std::vector<RecentEntry> read_recent(const AppHandle& app)
{
    auto path = recent_path(app);
    if (!path)
        return {};
    auto text = read_whole_file(*path);
    if (!text)
        return {};
    return parse_recent(*text);
}

Result<std::monostate> record_recent(const AppHandle& app, const std::string& opened, std::int64_t time)
{
    auto path = recent_path(app);
    if (!path)
        return path.error();
    std::string text = serialize_recent(with_opened(read_recent(app), opened, time));

    std::error_code error;
    std::filesystem::create_directories(path->parent_path(), error);
    if (error)
        return Error { "cannot create " + path->parent_path().string() + ": " + error.message() };

    // The temporary file lies in the same folder, so that the rename cannot
    // cross file systems and either list is whole at every moment.
    static std::atomic<unsigned> counter { 0 };
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = *path;
        temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // O_EXCL refuses a name that exists already, and only that failure is tried again, with
        // the next counter value.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return Error { "cannot write " + path->string() + ": " + errno_text(errno) };

    // The text is synced before the rename, so that the final name does not come to stand for
    // content still missing from the disk.
    bool written = write_all(fd, text) && ::fsync(fd) == 0;
    // Saved here because close and unlink may overwrite errno; a failed rename supplies its own
    // value below.
    int write_error = errno;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), path->c_str()) != 0) {
        if (written)
            write_error = errno;
        ::unlink(temporary.c_str());
        return Error { "cannot write " + path->string() + ": " + errno_text(write_error) };
    }
    return std::monostate {};
}

}
