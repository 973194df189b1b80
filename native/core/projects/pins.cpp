#include "projects/pins.h"

#include "base/files.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace brindlewick {

namespace {

using Json = nlohmann::json;

}

std::vector<std::string> parse_pins(std::string_view text)
{
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_array())
        return {};
    std::vector<std::string> pins;
    for (const Json& item : json) {
        if (!item.is_string())
            return {};
        const auto& path = item.get_ref<const std::string&>();
        if (path.empty() || path.find('\0') != std::string::npos)
            return {};
        if (pins.size() < kMaxPins && std::find(pins.begin(), pins.end(), path) == pins.end())
            pins.push_back(path);
    }
    return pins;
}

std::string serialize_pins(const std::vector<std::string>& pins)
{
    return Json(pins).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Result<std::filesystem::path> pins_path(const UserFolders& app)
{
    return app.state_file("pins.json");
}

std::vector<std::string> read_pins(const UserFolders& app)
{
    auto path = pins_path(app);
    if (!path)
        return {};
    auto file = read_file_saying_why(*path, kMaxPinsFileBytes);
    if (!file)
        return {};
    return parse_pins(file.bytes);
}

Result<std::vector<std::string>> set_pinned(const UserFolders& app, const std::string& path, bool pinned)
{
    auto file = pins_path(app);
    if (!file)
        return file.error();
    std::vector<std::string> pins = read_pins(app);
    auto found = std::find(pins.begin(), pins.end(), path);
    if (pinned == (found != pins.end()))
        return pins;
    if (pinned) {
        if (pins.size() >= kMaxPins)
            return Error { "at most " + std::to_string(kMaxPins) + " projects can be pinned" };
        pins.push_back(path);
    } else {
        pins.erase(found);
    }

    std::error_code error;
    std::filesystem::create_directories(file->parent_path(), error);
    if (error)
        return Error { "cannot create " + file->parent_path().string() + ": " + error.message() };
    if (auto written = replace_file(*file, serialize_pins(pins), { .mode = 0600 }); !written)
        return written.error();
    return pins;
}

}
