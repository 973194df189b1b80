#pragma once

#include "base/user_folders.h"
#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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

// settings.json holds one path; a larger file is not read.
inline constexpr std::size_t kMaxSettingsBytes = 1024 * 1024;

// The full path of settings.json; only a path, nothing is made.
// Without any home folder it is an error ("failed to get app data dir: ..."),
// which start-up reports before anything else happens.
Result<std::filesystem::path> settings_path(const UserFolders&);

// Never fails: a missing or unreadable file, and a missing app data
// folder, are the default record. A missing file makes the app data folder
// when it is not there yet. A file that is not a regular file or is over
// kMaxSettingsBytes is skipped with a line on standard error.
Settings read_settings(const UserFolders&);

// Replaces settings.json atomically: a failed or interrupted write leaves the
// earlier content whole. Where the folder refuses new files but settings.json
// itself is writable, the file is rewritten in place instead (the whole text,
// then fsync), and a failure part way puts the earlier text back. A write that
// did not happen is an error that gives the path and the system's reason.
Result<std::monostate> write_settings(const UserFolders&, const Settings&);

std::optional<std::string> get_projects_root(const UserFolders&);
Result<std::monostate> set_projects_root(const UserFolders&, std::string_view path);

// A folder path as the file system gives it (any bytes) as the text to store.
// A path that is not valid UTF-8 is refused: stored with U+FFFD in it, it
// would name another folder, one that does not exist.
Result<std::string> projects_root_from_file_name(std::string_view bytes);

}
