#include "config/settings.h"

#include "base/state_file.h"
#include "base/text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlewick {

namespace {

constexpr std::string_view kKey = "projects_root";

const StateFileRules kSettingsRules {
    .file = kSettingsFile,
    .max_bytes = kMaxSettingsBytes,
    // Read as a stream (below), which builds no document however deep the
    // text goes.
    .max_entries = static_cast<std::size_t>(-1),
    .write = { .mode = 0666, .in_place_fallback = true, .failure = "cannot save the settings to " },
};

// Reads the settings text without building a document, so that it can see
// what a document would hide: a second `projects_root` member, and whether
// the one value is null, a string or something else. Every other member is
// skipped whatever it holds.
class SettingsReader final : public nlohmann::json_sax<nlohmann::json> {
public:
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
        if (m_depth == 1 && m_top == Top::Object && name == kKey) {
            ++m_key_count;
            m_expecting_value = true;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Top { None, Object, Array, Scalar };
    enum class Kind { Null, String, Other };

    bool on_value(Kind kind, const std::string* text = nullptr)
    {
        if (m_depth == 0) {
            m_top = Top::Scalar;
        } else if (m_depth == 1 && m_top == Top::Object && m_expecting_value) {
            m_expecting_value = false;
            record(kind, text);
        } else if (m_depth == 1 && m_top == Top::Array) {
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
    bool m_expecting_value { false };
    std::size_t m_element_count { 0 };
    Kind m_kind { Kind::Other };
    std::string m_value;
};

// Whether the JSON number `token` is beyond the range of a double, which the
// parser refuses as a whole (1e999, or an integer of 400 digits).
bool overflows_a_double(std::string_view token)
{
    static locale_t c_locale = ::newlocale(LC_NUMERIC_MASK, "C", nullptr);
    std::string copy(token);
    double value = c_locale ? ::strtod_l(copy.c_str(), nullptr, c_locale) : std::strtod(copy.c_str(), nullptr);
    return std::isinf(value);
}

// The length of the JSON number at the start of `text` (its grammar, taken
// greedily as the parser's lexer does), or 0 when none starts there.
std::size_t number_length(std::string_view text)
{
    auto digits_from = [&text](std::size_t at) {
        std::size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        return end;
    };
    std::size_t at = 0;
    if (at < text.size() && text[at] == '-')
        ++at;
    if (at >= text.size() || text[at] < '0' || text[at] > '9')
        return 0;
    at = text[at] == '0' ? at + 1 : digits_from(at);
    if (at + 1 < text.size() && text[at] == '.' && text[at + 1] >= '0' && text[at + 1] <= '9')
        at = digits_from(at + 1);
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        if (exponent < text.size() && text[exponent] >= '0' && text[exponent] <= '9')
            at = digits_from(exponent);
    }
    return at;
}

// The parser stops at a number beyond a double's range, even in a member the
// store skips. Such a number is only ever a value the reader does not keep,
// so each one becomes 0 (its sign kept) and the rest of the text is read as
// written. Nothing else changes: a text that was not JSON stays not JSON.
// Returns nothing when the text holds no such number.
std::optional<std::string> without_overflowing_numbers(std::string_view text)
{
    std::optional<std::string> out;
    std::size_t copied = 0;
    bool in_string = false;
    for (std::size_t at = 0; at < text.size();) {
        char c = text[at];
        if (in_string) {
            if (c == '"')
                in_string = false;
            at += c == '\\' ? 2 : 1;
            continue;
        }
        if (c == '"') {
            in_string = true;
            ++at;
            continue;
        }
        std::size_t length = (c == '-' || (c >= '0' && c <= '9')) ? number_length(text.substr(at)) : 0;
        if (length == 0) {
            ++at;
            continue;
        }
        if (overflows_a_double(text.substr(at, length))) {
            if (!out)
                out.emplace();
            out->append(text.substr(copied, at - copied));
            out->append(c == '-' ? "-0" : "0");
            copied = at + length;
        }
        at += length;
    }
    if (out)
        out->append(text.substr(copied));
    return out;
}

// The record, or nothing when the text is outside the accepted form.
std::optional<Settings> parse_settings_text(std::string_view text)
{
    // A byte-order mark is not JSON whitespace, though the parser would skip it.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    // The parser takes a NUL byte for the end of the input; in JSON text it
    // can only ever be an error.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string tamed;
    if (auto replaced = without_overflowing_numbers(text)) {
        tamed = std::move(*replaced);
        text = tamed;
    }
    SettingsReader reader;
    if (!nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true))
        return std::nullopt;
    return reader.result();
}

// Writes `settings`, keeping the earlier text beside when it was `damaged`.
Result<std::monostate> write_settings(const UserFolders& app, const Settings& settings, const std::string* damaged)
{
    auto found = settings_path(app);
    if (!found)
        return found.error();
    const std::filesystem::path& path = *found;
    auto failed = [&path](int error) {
        return Error { "cannot save the settings to " + path.string() + ": " + std::strerror(error) };
    };

    // A settings file the user made read-only stays as it is, as it would
    // with a write in place; the mode bits count even for root.
    struct stat existing {};
    bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && (existing.st_mode & 0222) == 0)
        return failed(EACCES);
    if (exists && ::access(path.c_str(), W_OK) != 0)
        return failed(errno);

    // A temporary file beside it, renamed over settings.json, so that a
    // failed or interrupted write leaves the earlier content whole.
    return StateFile(app, kSettingsRules).write(serialize_settings(settings), damaged);
}

}

Settings parse_settings(std::string_view text)
{
    return parse_settings_text(text).value_or(Settings {});
}

std::string serialize_settings(const Settings& settings)
{
    std::string out = "{\n  \"projects_root\": ";
    if (settings.projects_root)
        append_answer_string(out, *settings.projects_root);
    else
        out += "null";
    out += "\n}";
    return out;
}

Result<std::filesystem::path> settings_path(const UserFolders& app)
{
    auto path = written_file_path(app, kSettingsFile);
    if (!path)
        return Error { "failed to get app data dir: " + path.error().message };
    return path;
}

Settings read_settings(const UserFolders& app)
{
    auto file = StateFile(app, kSettingsRules).read();
    if (!file) {
        // The first read makes the app data folder, once: later reads find
        // the folder and cost one open.
        if (auto path = settings_path(app); path && file.status == ReadStatus::Missing) {
            std::error_code ignored;
            std::filesystem::create_directories(path->parent_path(), ignored);
        }
        return {};
    }
    return parse_settings(file.bytes);
}

Result<std::monostate> write_settings(const UserFolders& app, const Settings& settings)
{
    return write_settings(app, settings, nullptr);
}

std::optional<std::string> get_projects_root(const UserFolders& app)
{
    return read_settings(app).projects_root;
}

Result<std::monostate> set_projects_root(const UserFolders& app, std::string_view path)
{
    auto file = StateFile(app, kSettingsRules).read();
    std::optional<Settings> settings = file ? parse_settings_text(file.bytes) : Settings {};
    bool damaged = !settings && !trim(file.bytes).empty();
    Settings changed = settings.value_or(Settings {});
    changed.projects_root = std::string(path);
    return write_settings(app, changed, damaged ? &file.bytes : nullptr);
}

Result<std::string> projects_root_from_file_name(std::string_view bytes)
{
    std::string text = to_valid_utf8(bytes);
    if (text != bytes)
        return Error { "the folder's path is not valid UTF-8, so it cannot be kept as the projects folder: " + text };
    return text;
}

}
