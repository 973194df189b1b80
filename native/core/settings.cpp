/*
 * Loads and stores the settings record as a small JSON file in the app data folder. Reading passes
 * the text through an event-driven parser that accepts a few exact shapes and turns everything
 * else into the default record. Writing builds the text by hand and swaps it in with a rename,
 * giving up silently on failure. Both directions get the path from settings_path, which also tries
 * to create the folder, so even a read may create it.
 */
#include "settings.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlewick {

namespace {

constexpr std::string_view kKey = "projects_root";

// Reads the settings text without building a document, so that it can see
// what a document would hide: a second `projects_root` member, and whether
// the one value is null, a string or something else. Every other member is
// skipped whatever it holds.
class SettingsReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    // Call this after a successful parse. An object without the key gives the default record, and
    // one with the key twice is rejected. An array must hold exactly one element, which stands for
    // the value itself: both {"projects_root": "/a"} and ["/a"] give "/a", while [] and ["/a",
    // "/b"] are rejected.
    std::optional<Settings> result() const
    {
        switch (m_top) {
        case Top::Object:
            if (m_key_count == 0)
                return Settings {};
            if (m_key_count > 1)
                return std::nullopt;
            return from_value();
        case Top::Array:
            if (m_element_count != 1)
                return std::nullopt;
            return from_value();
        case Top::None:
        case Top::Scalar:
            break;
        }
        return std::nullopt;
    }

    bool null() override { return on_value(Kind::Null); }
    bool boolean(bool) override { return on_value(Kind::Other); }
    bool number_integer(number_integer_t) override { return on_value(Kind::Other); }
    bool number_unsigned(number_unsigned_t) override { return on_value(Kind::Other); }
    bool number_float(number_float_t, const string_t&) override { return on_value(Kind::Other); }
    bool string(string_t& value) override { return on_value(Kind::String, &value); }
    bool binary(binary_t&) override { return on_value(Kind::Other); }

    bool start_object(std::size_t) override
    {
        if (m_depth == 0)
            m_top = Top::Object;
        else
            on_value(Kind::Other);
        ++m_depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        if (m_depth == 0)
            m_top = Top::Array;
        else
            on_value(Kind::Other);
        ++m_depth;
        return true;
    }
    bool end_object() override { return --m_depth, true; }
    bool end_array() override { return --m_depth, true; }

    bool key(string_t& name) override
    {
        // Only a key of the outermost object counts: in {"x": {"projects_root": "/a"}} the name
        // arrives at depth 2, so the count stays 0 and the default record results.
        if (m_depth == 1 && m_top == Top::Object && name == kKey) {
            ++m_key_count;
            m_expecting_value = true;
        }
        return true;
    }

    // Returning false makes sax_parse fail, so parse_settings never asks for the result of a
    // broken text.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Top { None, Object, Array, Scalar };
    enum class Kind { Null, String, Other };

    // Picks out the one value that matters and lets the rest pass. It returns true even for an
    // unwanted kind, because the parser must go on to the end to find later syntax errors and
    // repeated keys; result() does the rejecting.
    bool on_value(Kind kind, const std::string* text = nullptr)
    {
        if (m_depth == 0) {
            m_top = Top::Scalar;
        } else if (m_depth == 1 && m_top == Top::Object && m_expecting_value) {
            m_expecting_value = false;
            record(kind, text);
        } else if (m_depth == 1 && m_top == Top::Array) {
            // Only the first element is recorded, but all are counted, so that result() can refuse
            // an array with more than one.
            if (m_element_count++ == 0)
                record(kind, text);
        }
        return true;
    }

    void record(Kind kind, const std::string* text)
    {
        m_kind = kind;
        if (text)
            m_value = *text;
    }

    std::optional<Settings> from_value() const
    {
        switch (m_kind) {
        case Kind::Null:
            return Settings {};
        case Kind::String:
            return Settings { m_value };
        case Kind::Other:
            break;
        }
        return std::nullopt;
    }

    Top m_top { Top::None };
    int m_depth { 0 };
    int m_key_count { 0 };
    // Set by a matching key and cleared by the value after it, so the values of other members are
    // not recorded.
    bool m_expecting_value { false };
    std::size_t m_element_count { 0 };
    Kind m_kind { Kind::Other };
    // Meaningful only while m_kind is String; recording another kind leaves the old text here.
    std::string m_value;
};

void append_json_string(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        // The unsigned copy matters where char is signed: the bytes of a UTF-8 sequence would be
        // negative there and pass for control characters below 0x20.
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path)
{
    // O_NONBLOCK keeps a FIFO in place of the file from stalling the caller;
    // anything but a regular file is rejected below anyway.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    std::optional<std::string> content;
    // The check is made on the open descriptor, not on the path, so the file examined is the one
    // that is read.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        std::string bytes;
        char buffer[16384];
        for (;;) {
            ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                break;
            if (count == 0) {
                // The content is set only at the end of the file, so a read error part way returns
                // nothing instead of a cut text.
                content = std::move(bytes);
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
    }
    ::close(fd);
    return content;
}

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

}

Settings parse_settings(std::string_view text)
{
    // A byte-order mark is not JSON whitespace, though the parser would skip it.
    if (text.starts_with("\xEF\xBB\xBF"))
        return {};
    // The parser takes a NUL byte for the end of the input; in JSON text it
    // can only ever be an error.
    if (text.find('\0') != std::string_view::npos)
        return {};
    SettingsReader reader;
    // The final argument asks for strict parsing: anything but whitespace after the JSON value is
    // an error.
    if (!nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true))
        return {};
    return reader.result().value_or(Settings {});
}

std::string serialize_settings(const Settings& settings)
{
    std::string out = "{\n  \"projects_root\": ";
    // This tests whether a root is present, not whether it is empty: an empty string is written as
    // "" and only an absent one as null.
    if (settings.projects_root)
        append_json_string(out, *settings.projects_root);
    else
        out += "null";
    out += "\n}";
    return out;
}

Result<std::filesystem::path> settings_path(const AppHandle& app)
{
    auto folder = app.app_data_dir();
    if (!folder)
        return Error { "failed to get app data dir: " + folder.error().message };
    std::error_code ignored;
    // A failure here is not reported; it shows when the file in that folder cannot be opened.
    std::filesystem::create_directories(*folder, ignored);
    return *folder / "settings.json";
}

Settings read_settings(const AppHandle& app)
{
    auto path = settings_path(app);
    if (!path)
        return {};
    auto text = read_whole_file(*path);
    if (!text)
        return {};
    return parse_settings(*text);
}

void write_settings(const AppHandle& app, const Settings& settings)
{
    auto found = settings_path(app);
    if (!found)
        return;
    const std::filesystem::path& path = *found;
    std::string text = serialize_settings(settings);

    // A settings file the user made read-only stays as it is, as it would
    // with a write in place; the mode bits count even for root.
    struct stat existing {};
    bool exists = ::stat(path.c_str(), &existing) == 0;
    // Mode 0444 has none of the bits in 0222 and stops here. Mode 0644 keeps 0200 and goes on to
    // access, which tells whether this user may write.
    if (exists && ((existing.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0))
        return;

    // Write a temporary file beside it and rename it over settings.json, so
    // that a failed or interrupted write leaves the earlier content whole.
    static std::atomic<unsigned> counter { 0 };
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = path;
        temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return;
    }
    if (fd < 0)
        return;

    // The rename puts a new file in place of the old one, so the old mode is copied over first.
    // The mask drops the file type bits, turning 0100644 into 0644. If any of these steps fails,
    // the temporary file is removed and settings.json is left alone.
    bool written = write_all(fd, text) && (!exists || ::fchmod(fd, existing.st_mode & 07777) == 0) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0)
        ::unlink(temporary.c_str());
}

std::optional<std::string> get_projects_root(const AppHandle& app)
{
    return read_settings(app).projects_root;
}

void set_projects_root(const AppHandle& app, std::string_view path)
{
    // The stored record is the starting point and only the root is replaced; an unreadable file
    // counts as the default record and is then written over.
    Settings settings = read_settings(app);
    settings.projects_root = std::string(path);
    write_settings(app, settings);
}

}
