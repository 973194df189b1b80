#pragma once

#include "base/user_folders.h"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace brindlewick::testing {

// A fresh folder under the system's temporary folder, removed with all its
// content when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// An environment that holds exactly `variables`.
using Variables = std::map<std::string, std::string>;
EnvironmentLookup environment(Variables variables);

// A Linux app handle that resolves against exactly `variables`.
UserFolders app_with(Variables variables);

std::string read_file(const std::filesystem::path&);
void write_file(const std::filesystem::path&, std::string_view bytes);

}
