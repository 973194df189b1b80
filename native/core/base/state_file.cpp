#include "base/state_file.h"

#include "base/json_shape.h"

#include <cstdio>
#include <sys/stat.h>

namespace brindlewick {

namespace {

// A temporary file this old belongs to no write that is still going on.
constexpr std::chrono::seconds kStaleAge { 60 };

std::filesystem::path damaged_copy(const std::filesystem::path& path)
{
    std::filesystem::path copy = path;
    copy += kDamagedSuffix;
    return copy;
}

}

Result<std::filesystem::path> written_file_path(const UserFolders& folders, const WrittenFile& file)
{
    Result<std::filesystem::path> home = Error { "" };
    switch (file.home) {
    case FileHome::AppData:
        home = folders.app_data_dir();
        break;
    case FileHome::ProgramState:
        home = folders.xdg_home(XdgHome::State);
        if (home)
            *home /= kProgramName;
        break;
    case FileHome::ProgramConfig:
        home = folders.xdg_home(XdgHome::Config);
        if (home)
            *home /= kProgramName;
        break;
    case FileHome::Config:
        home = folders.xdg_home(XdgHome::Config);
        break;
    }
    if (!home)
        return home.error();
    if (!file.folder.empty())
        *home /= file.folder;
    return *home / file.name;
}

void remove_stale_temporaries(const UserFolders& folders)
{
    for (const WrittenFile& file : kWrittenFiles) {
        auto path = written_file_path(folders, file);
        if (!path)
            continue;
        // Writes go to the file a link names, so the temporaries are beside
        // it; an earlier version of the program left them beside the link.
        std::filesystem::path target = through_links(*path);
        for (const auto& place : { *path, target }) {
            remove_stale_temporaries(place, kStaleAge);
            remove_stale_temporaries(damaged_copy(place), kStaleAge);
            if (target == *path)
                break;
        }
    }
}

FileContent StateFile::read() const
{
    auto found = path();
    if (!found)
        return { ReadStatus::Missing, {}, 0 };
    return read_file_saying_why(*found, m_rules.max_bytes);
}

Result<std::monostate> StateFile::write(std::string_view text, const std::string* damaged) const
{
    auto found = path();
    if (!found)
        return found.error();
    // A folder that cannot be made shows in the write's error, with the
    // file's path.
    std::error_code ignored;
    std::filesystem::create_directories(found->parent_path(), ignored);

    if (damaged) {
        // Kept as well as it can be: a copy that cannot be made does not
        // stop the write, which the user asked for.
        std::filesystem::path target = through_links(*found);
        std::filesystem::path copy = damaged_copy(target);
        struct stat existing {};
        if (::lstat(copy.c_str(), &existing) != 0 && replace_file(copy, *damaged, { .mode = 0600 }))
            std::fprintf(stderr, "%s: %s: damaged; kept as %s before it is rewritten\n", kProgramName, target.c_str(), copy.c_str());
    }
    return replace_file(*found, text, m_rules.write);
}

std::optional<nlohmann::json> parse_state_json(std::string_view text, std::size_t max_entries)
{
    JsonShape shape = measure_json(text, max_entries);
    if (shape.too_deep())
        return std::nullopt;
    std::string cut;
    if (shape.cut) {
        cut.assign(text.substr(0, *shape.cut));
        cut += shape.closer;
        text = cut;
    }
    nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded())
        return std::nullopt;
    return document;
}

}
