#pragma once

#include "app_handle.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brindlewick {

// The one persisted setting.
struct Settings {
    std::optional<std::string> projects_root;

    bool operator==(const Settings&) const = default;
};

// The settings file's text to a record. Anything outside the accepted form
// (see settings.cpp) is the default record.
Settings parse_settings(std::string_view text);

// The record in the exact three-line form the store writes.
std::string serialize_settings(const Settings&);

// The full path of settings.json; creates the app data folder when missing.
// Without any home folder it is an error ("failed to get app data dir: ..."),
// which start-up reports before anything else happens.
Result<std::filesystem::path> settings_path(const AppHandle&);

// Never fails: a missing or unreadable file, and a missing app data
// folder, are the default record.
Settings read_settings(const AppHandle&);

// Replaces settings.json atomically: a failed or interrupted write leaves the
// earlier content whole. Failures are not reported.
void write_settings(const AppHandle&, const Settings&);

std::optional<std::string> get_projects_root(const AppHandle&);
void set_projects_root(const AppHandle&, std::string_view path);

}
