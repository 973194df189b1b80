#include "snippets/scan.h"

#include <algorithm>
#include <sys/stat.h>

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

}
