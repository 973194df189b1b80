/*
 * Keeps the list of pinned paths in a JSON state file. Reading and changing both go through
 * parse_pin_entries, which drops unusable entries, repeats and whatever exceeds kMaxPins. A change
 * reads the whole list, edits it in memory and writes it all back; no list is held between calls.
 */
#include "projects/pins.h"

#include "base/state_file.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace brindlewick {

namespace {

using Json = nlohmann::json;

const StateFileRules kPinsRules {
    .file = kPinsFile,
    .max_bytes = kMaxPinsFileBytes,
    .max_entries = kMaxPinsFileEntries,
};

std::optional<std::string> pin_entry(const Json& item)
{
    if (!item.is_string())
        return std::nullopt;
    const auto& path = item.get_ref<const std::string&>();
    if (path.empty() || path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

StateEntries<std::string> parse_pin_entries(std::string_view text)
{
    auto parsed = parse_state_entries<std::string>(text, kMaxPinsFileEntries, pin_entry);
    std::vector<std::string> pins;
    for (auto& path : parsed.entries) {
        // Repeats don't use up the limit: 201 valid entries with one repeat still give 200 pins.
        if (pins.size() < kMaxPins && std::find(pins.begin(), pins.end(), path) == pins.end())
            pins.push_back(std::move(path));
    }
    parsed.entries = std::move(pins);
    return parsed;
}

}

std::vector<std::string> parse_pins(std::string_view text)
{
    return parse_pin_entries(text).entries;
}

std::string serialize_pins(const std::vector<std::string>& pins)
{
    // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the default handler
    // would throw.
    return Json(pins).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Result<std::filesystem::path> pins_path(const UserFolders& app)
{
    return written_file_path(app, kPinsFile);
}

std::vector<std::string> read_pins(const UserFolders& app)
{
    auto file = StateFile(app, kPinsRules).read();
    return file ? parse_pins(file.bytes) : std::vector<std::string> {};
}

Result<std::vector<std::string>> set_pinned(const UserFolders& app, const std::string& path, bool pinned)
{
    StateFile store(app, kPinsRules);
    if (auto found = store.path(); !found)
        return found.error();
    auto file = store.read();
    auto read = parse_pin_entries(file.bytes);
    std::vector<std::string>& pins = read.entries;
    auto found = std::find(pins.begin(), pins.end(), path);
    // Already as asked, so nothing is written. Past this point `found` is a real element when
    // unpinning, which the erase needs, and the path is absent when pinning.
    if (pinned == (found != pins.end()))
        return pins;
    if (pinned) {
        if (pins.size() >= kMaxPins)
            return Error { "at most " + std::to_string(kMaxPins) + " projects can be pinned" };
        pins.push_back(path);
    } else {
        pins.erase(found);
    }
    // The bytes as read go along only after damage, since `pins` lacks what the parse dropped.
    if (auto written = store.write(serialize_pins(pins), read.damaged ? &file.bytes : nullptr); !written)
        return written.error();
    return pins;
}

}
